#!/usr/bin/env bash
# cmake --install into a temporary prefix: the expected files in the usual
# places with the right modes, a service unit that systemd accepts and that
# names the installed agent, manual pages that man finds, programs that use
# the system's FC-HBA library, and a launcher that finds the simulator's.
#   test_install.sh SRC_DIR BUILD_DIR TMP_DIR
set -u
src=$1 build=$2 tmp=$3
. "$src/tests/packaging/lib.sh"
work=$(mktemp -d "$tmp/install.XXXXXX")
trap 'agent_stop; rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1
check "cmake --install succeeds" test $? -eq 0 || { cat "$work/install.log"; finish; }

# Exactly these files, plus every example of the source tree.
{
    for p in quilld adapterscan targetscan switchscan unitscan bindscan; do echo "sbin/$p"; done
    echo bin/pathview; echo bin/sanscan; echo bin/fcsim
    echo lib/quill/libHBAAPI.so.2; echo lib/quill/libfcsim_vendor.so; echo lib/quill/libfcsim_kernel.so; echo lib/quill/libquill_linuxfc.so
    echo lib/systemd/system/quilld.service
    for p in quilld adapterscan targetscan switchscan unitscan bindscan; do echo "share/man/man8/$p.8.gz"; done
    echo share/man/man1/pathview.1.gz; echo share/man/man1/sanscan.1.gz; echo share/man/man1/fcsim.1.gz
    echo share/doc/quill/protocol.md; echo share/doc/quill/quill-request.rng; echo share/doc/quill/quill-response.rng
    echo share/doc/quill/pathview-json.md; echo share/doc/quill/pathview.schema.json
    echo share/doc/quill/README.md; echo share/doc/quill/fcsim.md; echo share/doc/quill/copyright; echo share/doc/quill/changelog.gz
    for e in "$src"/examples/*.xml "$src"/examples/*.json "$src"/examples/*.conf; do
        echo "share/doc/quill/examples/${e##*/}"
    done
    for e in "$src"/examples/prometheus/*.yml; do
        echo "share/doc/quill/examples/prometheus/${e##*/}"
    done
    echo share/doc/quill/examples/quilld-allow.conf.example
    echo etc/logrotate.d/quilld
} | sort > "$work/expected"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) > "$work/installed"
check "installed files are the expected ones" diff -u "$work/expected" "$work/installed"

mode() { stat -c %a "$prefix/$1"; }
for f in sbin/quilld sbin/adapterscan bin/pathview bin/sanscan bin/fcsim; do
    check "$f is 755" test "$(mode "$f")" = 755
done
for f in lib/quill/libHBAAPI.so.2 lib/quill/libfcsim_vendor.so lib/quill/libfcsim_kernel.so lib/quill/libquill_linuxfc.so lib/systemd/system/quilld.service; do
    check "$f is 644" test "$(mode "$f")" = 644
done
check "the simulator's library has the system library's soname" \
    bash -c "readelf -d '$prefix/lib/quill/libHBAAPI.so.2' | grep -q 'SONAME.*\\[libHBAAPI.so.2\\]'"

# The unit runs the installed agent in the foreground.
unit=$prefix/lib/systemd/system/quilld.service
check "ExecStart names the installed agent with -d" grep -qx "ExecStart=$prefix/sbin/quilld -d" "$unit"
check "the trace log's folder stays shared" grep -qx "PrivateTmp=no" "$unit"
check "the unit may write /var/tmp" grep -qx "ReadWritePaths=/var/tmp" "$unit"
check "the unit reaches only the SCSI generic and FC pass-through devices" grep -qx "DevicePolicy=closed" "$unit"
check "the unit's exposure is OK or better" bash -c \
    "systemd-analyze security --offline=true '$unit' 2>/dev/null | grep -Eq 'Overall exposure level for .*: [0-3]\\.[0-9] '" ||
    systemd-analyze security --offline=true "$unit" 2>&1 | tail -1
if have logrotate; then
    check "logrotate accepts the rule" bash -c "logrotate -d -s '$work/lr.state' '$prefix/etc/logrotate.d/quilld' > '$work/lr.out' 2>&1" ||
        cat "$work/lr.out"
fi
if have systemd-analyze; then
    # verify also runs man for Documentation=man:quilld(8).
    out=$(MANPATH=$prefix/share/man systemd-analyze verify "$unit" 2>&1)
    check "systemd-analyze verify accepts the unit" test $? -eq 0
    check "systemd-analyze verify has nothing to say" test -z "$out" || echo "$out"
else
    skip "systemd-analyze is not installed"
fi

# man finds and formats every page.
if have man; then
    for p in quilld adapterscan targetscan switchscan unitscan bindscan pathview sanscan fcsim; do
        check "man $p is found in the prefix" \
            bash -c "man -M '$prefix/share/man' -w $p | grep -q '^$prefix/share/man/man[18]/$p\\.[18]\\.gz\$'"
    done
    check "man quilld formats the page" \
        bash -c "MANWIDTH=80 man -M '$prefix/share/man' quilld 2>/dev/null | grep -q 'quilld - Fibre Channel storage discovery agent'"
else
    skip "man is not installed"
fi

# Installed programs link the system's FC-HBA library, never the simulator's.
for p in sbin/quilld sbin/adapterscan; do
    lib=$(env -u LD_LIBRARY_PATH ldd "$prefix/$p" | awk '$1 == "libHBAAPI.so.2" { print $3 }')
    check "$p loads libHBAAPI.so.2 from the system ($lib)" \
        bash -c "[ -n '$lib' ] && case '$lib' in '$prefix'/*) false ;; esac"
done

# The installed launcher finds the installed simulator: the example SAN's
# adapter ports come out of the installed adapterscan.
if [ "$(id -u)" -eq 0 ]; then
    env -u LD_LIBRARY_PATH "$prefix/bin/fcsim" -f "$src/examples/san.json" -- "$prefix/sbin/adapterscan" -s -b \
        > "$work/lines" 2> "$work/lines.err"
    check "installed adapterscan under installed fcsim exits 0" test $? -eq 0
    check "it lists the example SAN's adapter ports" \
        test "$(grep -c '^a 210000000000000[12],' "$work/lines")" -eq 2
else
    skip "the query tools need root"
fi
port=$(free_port)
if agent_start "$prefix/bin" "$prefix/sbin" "$port" "$src/examples/san.json"; then
    check "installed agent answers GET" \
        bash -c "curl -s 'http://127.0.0.1:$port/' | grep -q 'ImplVersion=\"1.0\"'"
    agent_stop
    check "installed agent ends with status 0 on SIGTERM" test "$agent_status" -eq 0
else
    check "installed agent starts under installed fcsim" false
fi

# A staged install (DESTDIR, as packagers do) keeps the real prefix in the unit.
DESTDIR=$work/stage cmake --install "$build" --prefix /usr > "$work/stage.log" 2>&1
check "DESTDIR install succeeds" test $? -eq 0
check "DESTDIR unit names /usr/sbin/quilld" \
    grep -qx "ExecStart=/usr/sbin/quilld -d" "$work/stage/usr/lib/systemd/system/quilld.service"
check "DESTDIR install writes only under DESTDIR/usr and its logrotate rule in DESTDIR/etc" \
    test "$(cd "$work/stage" && ls | tr '\n' ' ')$(cd "$work/stage/etc" && find . -type f)" = "etc usr ./logrotate.d/quilld"
finish
