# Sourced by the scripts that run Windows programs under Wine. Defines $wine and $wineserver, the
# 64-bit loader itself (the `wine` wrapper would pick wine32 if that were installed), and
# boot_wine_prefix NAME, which makes a fresh, throw-away Wine prefix in a scratch folder ($scratch),
# removed with its wineserver when the script ends.

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

boot_wine_prefix() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/msg2mbx-$1-XXXXXX")
  export WINEPREFIX="$scratch/prefix"
  export WINEDEBUG=-all
  # No Mono or Gecko to offer, no menu entries, no window.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
  "$wine" wineboot --init >"$scratch/wineboot.log" 2>&1 || {
    cat "$scratch/wineboot.log" >&2
    exit 1
  }
}
