#pragma once
// Files that sync tools (Syncthing, Nextcloud, Dropbox) leave in a folder they keep in step: their
// own bookkeeping and temporary files, and the conflict copies they make when two computers
// changed the same file before the tool could carry either change across.
//
// Every function here looks at names only; nothing touches the disk.
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// A sync tool's own folder that is never part of the Workspace's content: Syncthing's folder
// marker ".stfolder" and its version archive ".stversions".
bool is_sync_tool_folder(std::string_view name);

// A file a sync tool writes while it transfers, then renames or removes: Syncthing's
// ".syncthing.<name>.tmp" and "~syncthing~<name>.tmp", Nextcloud's and ownCloud's partial
// downloads ".<name>.~<hex>" and their journals ".sync_<hex>.db*" / "._sync_<hex>.db*",
// Dropbox's ".dropbox", ".dropbox.attr" and ".dropbox.cache".
bool is_sync_tool_temporary(std::string_view name);

// True when some component of a "/"-separated relative path is a sync tool's folder or
// temporary file: nothing below it is reported or listed.
bool is_sync_tool_path(std::string_view relative);

// The name of the file a conflict copy belongs to, when `name` is one:
//   Syncthing  "<stem>.sync-conflict-<YYYYMMDD>-<HHMMSS>-<device id, 7 characters><ext>"
//   Nextcloud  "<stem> (conflicted copy <when>)<ext>"
//   Dropbox    "<stem> (<who>'s conflicted copy <when>)<ext>"
// (the stem keeps everything before the tool's marker; the extension is the last ".<letters>").
// A name merely like these ("notes.sync-conflict.md", "a (conflicted copy).md", a wrong date
// shape) is no copy.
std::optional<std::string> conflict_copy_original(std::string_view name);

}  // namespace kivo
