# Sourced by the scripts that run Windows builds under wine: `wine_prefix DIR` gives wine a
# throwaway prefix in DIR, no display, and none of its first-run dialogs (mono, gecko), and
# stops wine's server when the script exits.
wine_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k 2>/dev/null || true' EXIT
}
