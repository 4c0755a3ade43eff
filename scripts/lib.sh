# Shared set-up for the scripts: installs missing Debian packages (quietly skipping those that
# are installed) and runs commands as root when needed.
set -euo pipefail

KELVOR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages PKG...: installs the packages that dpkg does not report as installed.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# What building Kelvor needs: compiler, LLVM's linker (kelvor-cli's start-up layout), build tools, Qt 6 Widgets, CLI11, nlohmann/json,
# GoogleTest, cpp-httplib for kelvor-server, proj-data for the EGM96 geoid grid, and GMT with its low- and high-resolution
# coastlines (the high ones for regional maps) for the declination maps; GDAL for the GIS files, PROJ for projected grids, and the netCDF library it uses for the NetCDF
# files' variables (netcdf-bin: ncdump, which the NetCDF tests read them with); go-md2man for
# kelvor-cli's manual pages, man-db to check them; Qt Charts, SVG and the translation tools for
# kelvor-studio, and Xvfb, xdotool, xclip and a CJK font for its test in a real window; Python
# with pybind11 and NumPy for the Python module, pytest, Hypothesis, pandas, xarray (netCDF4 to
# read the grids' NetCDF files, GDAL's Python bindings for their GeoTIFFs), Dask and
# distributed for its tests, setuptools, wheel, venv and pip for its `pip install .` test; doxygen
# for libkelvor's API reference.
BUILD_PACKAGES=(g++ lld cmake ninja-build pkg-config qt6-base-dev libgl-dev libcli11-dev
  nlohmann-json3-dev libgtest-dev proj-data gmt libgmt-dev gmt-gshhg-low gmt-gshhg-high ghostscript
  libcairo2-dev libexpat1-dev libgdal-dev libnetcdf-dev netcdf-bin libproj-dev go-md2man man-db
  qt6-charts-dev qt6-svg-dev libqt6opengl6-dev qt6-tools-dev qt6-l10n-tools
  xvfb xauth xdotool xclip fonts-wqy-microhei
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-hypothesis
  python3-pandas python3-xarray python3-netcdf4 python3-gdal python3-dask python3-distributed
  python3-setuptools python3-wheel
  python3-venv python3-pip doxygen libcpp-httplib-dev)

# The tools the readers' tests open kelvor-cli's files with (tests/readers): GDAL's Python module
# and programs, netCDF4 under xarray, UDUNITS for the CF check, Inkscape for the diagram's SVG.
READER_PACKAGES=(python3-gdal gdal-bin python3-netcdf4 udunits-bin inkscape)

# The web page of kelvor-server: Node.js and npm build it (npm ci, esbuild), and its browser tests
# drive Debian's chromium through Playwright. A Node.js that brings its own npm (NodeSource's
# nodejs, which conflicts with Debian's npm) is used as it is.
WEB_PACKAGES=(nodejs npm chromium)
ensure_web_packages() {
  local wanted=()
  local pkg
  for pkg in "${WEB_PACKAGES[@]}"; do
    case "$pkg" in
      nodejs) command -v node >/dev/null || wanted+=(nodejs) ;;
      npm) command -v npm >/dev/null || wanted+=(npm) ;;
      *) wanted+=("$pkg") ;;
    esac
  done
  ensure_packages "${wanted[@]}"
}

# What bench/server/run measures kelvor-server with: wrk, and nginx serving a file beside it.
SERVER_BENCH_PACKAGES=(wrk nginx-light)

# What building the Debian package adds: dpkg-shlibdeps and dpkg-buildflags, file (CPack finds the
# executables with it); appstream and desktop-file-utils, whose validators check the AppStream entry
# and the desktop entry.
PACKAGING_PACKAGES=(dpkg-dev file appstream desktop-file-utils)

# What building and testing the source package in debian/ adds (scripts/debian-package): debhelper
# for debian/rules, autopkgtest to run debian/tests/ against the built packages.
DEBIAN_SOURCE_PACKAGES=(debhelper autopkgtest)

# The decimal-comma locales the locale tests run under (numbers in every file must still be read in
# the C form there). Built with localedef when missing; the tests fail, not skip, without them.
TEST_LOCALES=(de_DE fr_FR)
ensure_test_locales() {
  local name
  for name in "${TEST_LOCALES[@]}"; do
    locale -a 2>/dev/null | grep -qi "^${name}\.utf-\?8$" ||
      as_root localedef -i "$name" -f UTF-8 "$name.UTF-8"
  done
}
