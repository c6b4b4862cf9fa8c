import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import appIcon from "./assets/kivo-daily-icon.png";

function App() {
  return (
    <main className="flex h-full items-center justify-center gap-3 bg-slate-50 text-slate-900">
      <img src={appIcon} alt="" width={32} height={32} />
      <h1 className="text-lg font-semibold">Kivo Daily</h1>
    </main>
  );
}

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("The page has no element with id \"root\".");
createRoot(rootElement).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
