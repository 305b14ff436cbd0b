#!/bin/sh
# Installs the build into a temporary DESTDIR under the prefix /usr, as the
# Debian package does, and checks the result: every file and nothing more,
# the bin/ links pointing into lib/larchfield/, the readme and catalogue where
# Help looks for them (beside the file the link resolves to, which is what
# /proc/self/exe names), the desktop entry and AppStream entry, the manual
# pages, Debian's copyright and changelog, and that the installed report
# program runs.
# Usage: install_layout.sh CMAKE BUILD_DIR CONFIG HAS_WINDOW(0|1)
set -eu
cmake=$1
build=$2
config=$3
has_window=$4

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! DESTDIR=$root "$cmake" --install "$build" --prefix /usr --config "$config" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi
usr=$root/usr
pkg=$usr/lib/larchfield
metainfo_name=io.github.larchfield.Larchfield.metainfo.xml

# The whole list: a stray install rule elsewhere would land in the package.
programs="larchfield-report"
[ "$has_window" = 1 ] && programs="larchfield $programs"
{
    for p in $programs; do echo "usr/bin/$p"; echo "usr/lib/larchfield/$p"; done
    if [ "$has_window" = 1 ]; then
        echo usr/lib/larchfield/larchfield.txt
        echo usr/lib/larchfield/catalog.txt
        echo usr/share/applications/larchfield.desktop
        echo usr/share/icons/hicolor/scalable/apps/larchfield.svg
        echo usr/share/metainfo/$metainfo_name
        echo usr/share/man/man1/larchfield.1
    fi
    echo usr/share/man/man1/larchfield-report.1
    echo usr/share/bash-completion/completions/larchfield-report
    echo usr/share/doc/larchfield/copyright
    echo usr/share/doc/larchfield/changelog
} | LC_ALL=C sort >"$tmp/expected"
(cd "$root" && find . ! -type d | sed 's|^\./||; s|\.1\.gz$|.1|; s|/changelog\.gz$|/changelog|') |
    LC_ALL=C sort >"$tmp/actual"
if ! diff -u "$tmp/expected" "$tmp/actual" >&2; then
    fail "installed files differ from the expected list (- expected, + installed)"
fi

for p in $programs; do
    link=$usr/bin/$p
    if [ ! -L "$link" ]; then
        fail "usr/bin/$p is not a symbolic link"
        continue
    fi
    target=$(readlink "$link")
    [ "$target" = "../lib/larchfield/$p" ] || fail "usr/bin/$p points to '$target', not ../lib/larchfield/$p"
    [ "$(realpath "$link")" = "$(realpath "$pkg/$p")" ] || fail "usr/bin/$p does not resolve to usr/lib/larchfield/$p"
    [ -f "$pkg/$p" ] && [ -x "$pkg/$p" ] || fail "usr/lib/larchfield/$p is not an executable file"
done

if [ "$has_window" = 1 ]; then
    # Help's rule: the real program file's directory, its name up to the
    # first '.', then .txt; and catalog.txt in the same directory.
    real_dir=$(dirname "$(realpath "$usr/bin/larchfield")")
    cmp -s "$real_dir/larchfield.txt" "$build/larchfield.txt" || fail "the readme is not beside the installed window program"
    cmp -s "$real_dir/catalog.txt" "$build/catalog.txt" || fail "the catalogue is not beside the installed window program"

    desktop=$usr/share/applications/larchfield.desktop
    if command -v desktop-file-validate >/dev/null 2>&1; then
        # Hints are advice, not errors: the tool's exit status decides.
        desktop-file-validate "$desktop" >"$tmp/validate.log" 2>&1 ||
            { cat "$tmp/validate.log" >&2; fail "desktop-file-validate"; }
    else
        echo "SKIP: desktop-file-validate is not installed (Debian package desktop-file-utils)"
    fi
    # The entry must start a program and show an icon that the package holds.
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon_name=$(sed -n 's/^Icon=//p' "$desktop")
    [ -n "$exec_name" ] && [ -x "$usr/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program in usr/bin"
    [ -n "$icon_name" ] && [ -f "$usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
        fail "Icon=$icon_name has no installed icon"
    # File managers offer it for folders, and hand it the folder.
    grep -qx 'Exec=larchfield %f' "$desktop" || fail "Exec does not take the folder (%f)"
    grep -qx 'MimeType=inode/directory;' "$desktop" || fail "the entry is not offered for folders"

    metainfo=$usr/share/metainfo/$metainfo_name
    grep -q '<launchable type="desktop-id">larchfield.desktop</launchable>' "$metainfo" ||
        fail "the AppStream entry does not launch the installed desktop entry"
    if command -v appstreamcli >/dev/null 2>&1; then
        appstreamcli validate --no-net "$metainfo" >"$tmp/appstream.log" 2>&1 ||
            { cat "$tmp/appstream.log" >&2; fail "appstreamcli validate"; }
    else
        echo "SKIP: appstreamcli is not installed (Debian package appstream)"
    fi
else
    echo "SKIP: no window program in this build; its links, Help files and desktop entry not checked"
fi

version=$("$usr/bin/larchfield-report" --version 2>&1) || fail "installed larchfield-report --version failed"
[ "$version" = "larchfield-report 1.0" ] || fail "installed larchfield-report --version printed '$version'"

pages="larchfield-report"
[ "$has_window" = 1 ] && pages="larchfield $pages"
for page in $pages; do
    man_page=$(ls "$usr"/share/man/man1/$page.1* 2>/dev/null | head -n 1)
    if [ -z "$man_page" ]; then
        fail "no manual page $page(1) installed"
    elif command -v groff >/dev/null 2>&1; then
        case $man_page in
            *.gz) gzip -dc "$man_page" >"$tmp/page.1" ;;
            *) cp "$man_page" "$tmp/page.1" ;;
        esac
        groff -man -Tutf8 -ww -z "$tmp/page.1" >"$tmp/groff.log" 2>&1 || true
        if [ -s "$tmp/groff.log" ]; then
            cat "$tmp/groff.log" >&2
            fail "groff warns about the manual page $page(1)"
        fi
    else
        echo "SKIP: groff is not installed (Debian package groff-base); manual page $page(1) not rendered"
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install layout OK"
