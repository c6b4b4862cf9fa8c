#!/usr/bin/python3
"""Reads the real window's page through the desktop's accessibility bus (AT-SPI).

Usage: atspi_probe.py PROGRAM HOME

Run inside a private session bus (dbus-run-session) on an X display. Starts PROGRAM with HOME, waits
for its page to appear in the accessibility tree, types a misspelled word into today's note as the
keyboard would and right-clicks it, reads the menu that opens, closes it, presses the "Board" button
through its accessible action, and prints one JSON object: {"documents": [[role, name], ...],
"spelling_menu": [name, ...], "board": [[role, name], ...]} with every named node of the window's
tree before and after, and the items of the menu. Exits 1 with a message when something does not
appear in time.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import Atspi

# Generous: on a loaded machine one read of the page can wait for a busy web process for many seconds.
DEADLINE_SECONDS = 120
MAX_NODES = 20000


def named_nodes(root):
    """Every node under root with a name, as (role name, name), depth first."""
    found = []
    stack = [root]
    seen = 0
    while stack and seen < MAX_NODES:
        node = stack.pop()
        seen += 1
        try:
            name = node.name or ""
            role = node.getRoleName()
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:  # a node that went away while being read
            continue
        if name:
            found.append((role, name, node))
        stack.extend(child for child in reversed(children) if child is not None)
    return found


def window_app():
    desktop = pyatspi.Registry.getDesktop(0)
    # The list of applications is read afresh too: one that registered while events were lost
    # would otherwise never be seen.
    desktop.clear_cache()
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and "kivo" in (app.name or "").lower():
            # Read the tree afresh every time: a cached tree read while the page was still loading can
            # miss children added later when their change events are lost under load.
            app.clear_cache()
            return app
    return None


MISSPELLED_LINE = "Plain wrold here "
MISSPELLED_WORD = "wrold"


def note_text(app):
    """The note's text box, found afresh."""
    if app is None:
        return None
    for role, name, node in named_nodes(app):
        if name == "Note text" and role in ("entry", "text", "document text", "editbar"):
            return node
    return None


def spelling_menu(app_of):
    """Types a misspelled word into the note, right-clicks it and answers the items of the menu shown.
    A click that comes before the page can take it is given again (never while its effect is there)."""

    def click_note():
        x, y, width, height = note_text(app_of()).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if width > 0 and height > 0:
            pyatspi.Registry.generateMouseEvent(x + width // 2, y + min(height // 2, 20), "b1c")

    poll(lambda: note_text(app_of()).getState().contains(pyatspi.STATE_FOCUSED), "the note focused", again=click_note)
    pyatspi.Registry.generateKeyboardEvent(0, MISSPELLED_LINE, pyatspi.KEY_STRING)

    def word_at():
        text = note_text(app_of()).queryText()
        content = text.getText(0, -1)
        return (text, content.find(MISSPELLED_WORD)) if MISSPELLED_LINE.strip() in content else None

    poll(word_at, "the typed line in the note")

    def right_click_word():
        text, at = word_at()
        x, y, width, height = text.getCharacterExtents(at + 2, pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, "b3c")

    def menu_items():
        items = [name for role, name, _ in named_nodes(app_of()) if role in ("menu item", "check menu item")]
        return items if items else None

    items = poll(menu_items, "the menu of the misspelled word", again=right_click_word, again_every=6.0)

    def escape():
        pyatspi.Registry.generateKeyboardEvent(0xFF1B, None, pyatspi.KEY_SYM)

    poll(lambda: not menu_items(), "the menu to close", again=escape, again_every=3.0)
    return items


def poll(check, what, again=None, again_every=2.0):
    """Calls check until it answers something true; a check that fails (a node not there yet, a node
    gone while read) counts as not yet. `again`, when given, is the action whose effect is awaited: it
    runs first and then again every `again_every` seconds while check still answers not yet."""
    deadline = time.monotonic() + DEADLINE_SECONDS
    last_error = None
    next_again = time.monotonic()
    while time.monotonic() < deadline:
        if again is not None and time.monotonic() >= next_again:
            next_again = time.monotonic() + again_every
            try:
                again()
            except Exception as error:  # pylint: disable=broad-except
                last_error = error
        try:
            value = check()
        except Exception as error:  # pylint: disable=broad-except
            value, last_error = None, error
        if value:
            return value
        time.sleep(0.2)
    raise TimeoutError(f"timed out waiting for {what}" + (f" (last error: {last_error})" if last_error else ""))


def main():
    program, home = sys.argv[1], sys.argv[2]
    env = dict(os.environ, HOME=home)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env.pop(name, None)
    env.pop("NO_AT_BRIDGE", None)
    # The accessibility bus and its registry are up before the program starts, so that the program
    # finds them at once when it registers.
    pyatspi.Registry.getDesktop(0).childCount
    # The program's messages go to a file: a pipe nobody reads would stop the program once it is full.
    app_log = tempfile.TemporaryFile()
    app_process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=app_log)
    last_seen = {"app": False, "names": []}
    try:
        def page_with(name):
            app = window_app()
            if app is None:
                return None
            nodes = named_nodes(app)
            last_seen.update(app=True, names=[node_name for _, node_name, _ in nodes][:40])
            return nodes if any(node_name == name for _, node_name, _ in nodes) else None

        documents = poll(lambda: page_with("Note text"), 'the page\'s "Note text"')
        menu = spelling_menu(window_app)
        board_button = next(
            node for role, name, node in documents if name == "Board" and role in ("push button", "button")
        )
        board_button.queryAction().doAction(0)
        board = poll(lambda: page_with("In Progress"), 'the board\'s "In Progress" column')
        print(
            json.dumps(
                {
                    "documents": [[role, name] for role, name, _ in documents],
                    "spelling_menu": menu,
                    "board": [[role, name] for role, name, _ in board],
                }
            )
        )
        return 0
    except (TimeoutError, StopIteration) as error:
        print(f"atspi_probe: {error or 'no Board button'}", file=sys.stderr)
        state = "still running" if app_process.poll() is None else f"ended with {app_process.returncode}"
        print(f"atspi_probe: the program is {state}; in the tree: {last_seen['app']}", file=sys.stderr)
        print(f"atspi_probe: named nodes last read: {last_seen['names']}", file=sys.stderr)
        app_log.seek(0)
        print("atspi_probe: the program's last messages:", file=sys.stderr)
        print(app_log.read().decode("utf-8", "replace")[-4000:], file=sys.stderr)
        return 1
    finally:
        app_process.terminate()
        try:
            app_process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            app_process.kill()


if __name__ == "__main__":
    sys.exit(main())
