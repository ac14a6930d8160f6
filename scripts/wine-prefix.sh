# Sourced by the scripts that run Windows programs under Wine. Defines $wine and $wineserver, the
# 64-bit loader itself (the `wine` wrapper would pick wine32 if that were installed),
# boot_wine_prefix NAME, which makes a fresh, throw-away Wine prefix in a scratch folder ($scratch),
# removed with its wineserver when the script ends, and start_virtual_display, which gives the
# prefix's windows a virtual X display (Xvfb) of their own until the script ends.

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

boot_wine_prefix() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/msg2mbx-$1-XXXXXX")
  export WINEPREFIX="$scratch/prefix"
  export WINEDEBUG=-all
  # No Mono or Gecko to offer, no menu entries, no window.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  trap 'end_wine_prefix' EXIT
  "$wine" wineboot --init >"$scratch/wineboot.log" 2>&1 || {
    cat "$scratch/wineboot.log" >&2
    exit 1
  }
}

end_wine_prefix() {
  "$wineserver" -k 2>/dev/null || true
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}

# Exports DISPLAY for a new Xvfb at 96 pixels per inch, on a display number it finds free. No
# window manager runs there, so Wine's windows are made unmanaged: Wine draws their frames itself,
# as Windows does, instead of waiting for a manager at every window it shows.
start_virtual_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp \
    3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
  done
  [ -s "$scratch/display" ] || {
    cat "$scratch/xvfb.log" >&2
    exit 1
  }
  export DISPLAY=":$(cat "$scratch/display")"
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}
