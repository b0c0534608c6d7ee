#!/usr/bin/env bash
# cpack -G DEB: the package holds the installed files under /usr, depends
# on the runtime libraries, installs the unit without enabling or starting
# it, passes lintian, and its stripped programs work once unpacked.
#   test_deb.sh SRC_DIR BUILD_DIR TMP_DIR
set -u
src=$1 build=$2 tmp=$3
. "$src/tests/packaging/lib.sh"
if ! have dpkg-deb || ! have dpkg-shlibdeps; then
    skip "dpkg-deb and dpkg-shlibdeps (dpkg-dev) are needed"
    finish
fi
work=$(mktemp -d "$tmp/deb.XXXXXX")
trap 'agent_stop; rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1
check "cpack -G DEB succeeds" test $? -eq 0 || { cat "$work/cpack.log"; finish; }
deb=$(ls "$work"/quill_*.deb 2>/dev/null | head -1)
check "one quill_VERSION_ARCH.deb" test -n "$deb" || finish

field() { dpkg-deb -f "$deb" "$1"; }
check "Package is quill" test "$(field Package)" = quill
check "Architecture is the build machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"
for dep in libhbaapi2 libexpat1 libc6 libstdc++6; do
    check "Depends on $dep" bash -c "dpkg-deb -f '$deb' Depends | tr ',' '\\n' | grep -q '^ *$dep\\( \\|\$\\)'"
done
check "Section admin" test "$(field Section)" = admin
check "a long description" test "$(field Description | wc -l)" -gt 3

# The files: the install tree under /usr.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort > "$work/files"
for f in usr/sbin/quilld usr/sbin/adapterscan usr/sbin/targetscan usr/sbin/switchscan usr/sbin/unitscan \
         usr/sbin/bindscan usr/bin/pathview usr/bin/sanscan usr/bin/fcsim usr/lib/quill/libHBAAPI.so.2 \
         usr/lib/quill/libfcsim_vendor.so usr/lib/quill/libquill_linuxfc.so usr/lib/systemd/system/quilld.service \
         usr/share/man/man8/quilld.8.gz usr/share/man/man1/fcsim.1.gz usr/share/doc/quill/copyright \
         usr/share/doc/quill/changelog.gz usr/share/doc/quill/examples/all-queries.xml \
         usr/share/man/man1/sanscan.1.gz usr/share/doc/quill/protocol.md usr/share/doc/quill/quill-response.rng; do
    check "the package holds /$f" grep -qx "$f" "$work/files"
done
check "the package holds the logrotate rule" grep -qx "etc/logrotate.d/quilld" "$work/files"
check "nothing outside /usr but the logrotate rule" bash -c "! grep -v -e '^usr/' -e '^etc/logrotate.d/quilld\$' '$work/files'"
check "no library on the loader's search path" bash -c "! grep -E '^usr/lib/[^/]+\\.so' '$work/files'"

# Maintainer scripts: the unit is neither enabled nor started on install.
mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"
check "postinst exists" test -x "$work/control/postinst"
check "the logrotate rule is a conffile" grep -qx "/etc/logrotate.d/quilld" "$work/control/conffiles"
check "no maintainer script enables or starts the agent" \
    bash -c "! cat '$work/control/postinst' '$work/control/postrm' | grep -v '^[[:space:]]*#' | grep -E 'enable|start|deb-systemd-helper'"
for s in postinst prerm postrm; do
    check "$s is valid sh" sh -n "$work/control/$s"
done

# Unpacked, the stripped programs run: the launcher finds the simulator in
# ../lib/quill and the agent answers on the example SAN.
dpkg-deb -x "$deb" "$work/root"
check "the unit names /usr/sbin/quilld" \
    grep -qx "ExecStart=/usr/sbin/quilld -d" "$work/root/usr/lib/systemd/system/quilld.service"
check "programs are stripped" bash -c "! file '$work/root/usr/sbin/quilld' | grep -q 'not stripped'"
if [ "$(id -u)" -eq 0 ]; then
    env -u LD_LIBRARY_PATH "$work/root/usr/bin/fcsim" -f "$src/examples/san.json" -- \
        "$work/root/usr/sbin/adapterscan" -s -b > "$work/lines" 2>&1
    check "unpacked adapterscan runs under unpacked fcsim" grep -q '^a 2100000000000001,' "$work/lines"
fi
port=$(free_port)
if agent_start "$work/root/usr/bin" "$work/root/usr/sbin" "$port"; then
    check "unpacked agent answers GET" bash -c "curl -s 'http://127.0.0.1:$port/' | grep -q 'Status=\"'"
    agent_stop
    check "unpacked agent ends with status 0" test "$agent_status" -eq 0
else
    check "unpacked agent starts" false
fi

if have lintian; then
    # Errors and warnings fail; informational tags are listed.
    lintian --info "$deb" > "$work/lintian" 2>&1
    check "lintian reports no error or warning" bash -c "! grep -E '^[EW]: ' '$work/lintian'" ||
        grep -E '^[EW]: ' "$work/lintian"
else
    skip "lintian is not installed"
fi
finish
