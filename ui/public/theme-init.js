// Applies the remembered theme class before the interface loads, so the first paint has the right colours.
// Kept as its own file: the window's Content-Security-Policy allows no inline scripts.
(function () {
  var theme = 'dark';
  var storage = null;
  try {
    storage = window.localStorage;
  } catch (error) {
    storage = null;
  }
  if (storage) {
    try {
      var stored = storage.getItem('kivo-taskboard-theme');
      if (stored !== null) theme = stored;
    } catch (error) {
      // Unreadable storage leaves the default.
    }
    try {
      var snapshotText = storage.getItem('kivo-daily-workspace-v1');
      if (snapshotText !== null) {
        var snapshot = JSON.parse(snapshotText);
        if (snapshot && snapshot.settings && snapshot.settings.theme) theme = snapshot.settings.theme;
      }
    } catch (error) {
      // A snapshot that does not parse does not override the theme key.
    }
  }
  if (theme === 'dark') document.documentElement.classList.add('dark');
})();
