# Sourced by the whole-program measurements: installs the build into a
# temporary prefix with a home whose first-run questions are answered.
# Sets root, build and tmp (removed on exit). $1 names the temporary folder.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD:-build}
[[ $build = /* ]] || build="$root/$build"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
mkdir -p "$tmp/home/config/app.mewdrift" "$tmp/home/data"
# CAT_LANGUAGE=ko|en|ja sets the cat's language (unset: the program's default).
language=""
case ${CAT_LANGUAGE:-} in
  "") ;;
  ko | en | ja) language=', "language": {"type": "string", "value": "'$CAT_LANGUAGE'"}' ;;
  *) echo "CAT_LANGUAGE must be ko, en or ja" >&2; exit 1 ;;
esac
echo '{"version": 1, "values": {"onboardingDone": {"type": "bool", "value": true}'"$language"'}}' >"$tmp/home/config/app.mewdrift/defaults.json"
