// An X display of the test's own: Xvfb picks a free display number itself (-displayfd), so tests
// running at once never race for one, and nothing another test put on a shared display's root window
// (the accessibility bus's address, windows with the same title) is seen.
import { spawn } from "node:child_process";
import { pollUntil } from "./poll.mjs";

/** Starts Xvfb; answers { server, display } (display as ":N"); stop it with server.kill(). */
export async function startDisplay(screen = "1600x1000x24") {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  let text = "";
  server.stdio[3].on("data", (chunk) => (text += chunk));
  const number = await pollUntil(() => (/^(\d+)\n/.exec(text) ?? [])[1], { timeoutMs: 20_000, what: "Xvfb" });
  return { server, display: `:${number}` };
}
