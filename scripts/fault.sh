#!/usr/bin/env bash
# Fault injection against roriroz-cli: what a full disk and `kill -9` leave of a folder.
#
#   scripts/fault.sh [--files N] [--kills N] [--cli PATH] [--seed N]
#
# 1. A full disk (a small tmpfs) while `write` changes tags in place: files without an
#    ID3v1 tag whose size is a whole number of pages, so each new ID3v1 tag needs a page
#    the disk has for only some of them.
# 2. A full disk while `write` rebuilds every file (a value too long for the tags' room).
# 3. `kill -9` of a rebuild run over N files (default 2,000) at K random moments (default
#    20), and of a run writing in place at K/4 moments.
# 4. `kill -9` of a run over files with a second hard link (kept outside the folder) whose
#    tag grows: each gets its new bytes copied over its own through a marked copy beside it.
# 5. `kill -9` of a run whose change in place spans more than 1 MiB (a 3 MiB picture after
#    the title), half of the files with a second hard link: each is rebuilt (or copied over).
#    After a kill of 4 or 5 a file may be half copied over, naming its complete new copy;
#    then the run is made again (or, every other time, undone): every file ends new (or
#    old) under every name, its picture and audio as they were, and no copy is left.
# After each, every file must hold each tag old or new (valid), its audio bytes unchanged,
# after a failure both tags old, at most one file with one tag new and the other old, and
# the folder nothing but the files; a kill may leave one thing more, a complete new copy
# of a file under its hidden name, when it falls between the link that names a rebuilt file
# and the rename that puts it in place (Linux has no step that does both), which is counted
# and shown. Prints its figures; exit status 1 on any violation, 77 (skipped) without root,
# which the mounts need.
set -euo pipefail
cd "$(dirname "$0")/.."

files=2000
kills=20
seed=$RANDOM
cli=build/release/roriroz-cli
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: scripts/fault.sh [--files N] [--kills N] [--cli PATH] [--seed N]" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "fault.sh: skipped: mounting the small file systems needs root"
  exit 77
fi
if [ ! -x "$cli" ]; then
  echo "fault.sh: no roriroz-cli at $cli (build first, or give --cli)" >&2
  exit 2
fi
cli=$(realpath "$cli")

work=$(mktemp -d /tmp/roriroz-fault-XXXXXX)
# Every run of the program keeps its journal and settings here, never among the user's.
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A tmpfs of $2 at $1; false (with a message) where mounting is not allowed.
mount_small() {
  mkdir -p "$1"
  if ! mount -t tmpfs -o "size=$2,mode=0755" tmpfs "$1" 2>"$work/mount.err"; then
    echo "fault.sh: skipped: cannot mount a tmpfs here ($(cat "$work/mount.err"))"
    exit 77
  fi
  mounts+=("$1")
}

mount_small "$work/inplace" 4m
mount_small "$work/rebuild" 4m
mount_small "$work/kill" 1g

echo "fault.sh: seed $seed, $files files, $kills kills, $cli"
exec /usr/bin/python3 - "$work" "$cli" "$files" "$kills" "$seed" <<'PYTHON'
import hashlib, json, os, random, shutil, signal, struct, subprocess, sys, time

work, cli, files, kills, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rng = random.Random(seed)
PAGE = 4096
NEW = "New title"
LONG = "L" * 5000  # far past the room of any tag made here: every file is rebuilt
failures = []

def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def unsynchsafe(b):
    return (b[0] << 21) | (b[1] << 14) | (b[2] << 7) | b[3]

def id3v2(title, padding):
    text = b"\x00" + title.encode("latin-1")
    frame = b"TIT2" + struct.pack(">I", len(text)) + b"\x00\x00" + text
    return b"ID3\x03\x00\x00" + synchsafe(len(frame) + padding) + frame + bytes(padding)

def id3v1(title):
    body = title.encode("latin-1")[:30].ljust(30, b"\x00")
    return b"TAG" + body + b"V1 Artist".ljust(30, b"\x00") + bytes(30) + b"1999" + bytes(30) + b"\x11"

def audio(frames):
    # MPEG 1 layer III, 128 kbit/s, 44100 Hz: 417-byte frames of random bytes.
    return b"".join(b"\xff\xfb\x90\x64" + rng.randbytes(413) for _ in range(frames))

def make(folder, count, kind):
    """kind: 'inplace' (room in the tag, no ID3v1, page-aligned) or 'rebuild'."""
    manifest = {}
    for i in range(count):
        name = "song%05d.mp3" % i
        old2, old1 = "Old title %d" % i, "Old v1 %d" % i
        head = id3v2(old2, 2048 if kind == "inplace" else 0)
        sound = audio(rng.randint(4, 20))
        tail = b"" if kind == "inplace" else id3v1(old1)
        if kind == "inplace":
            sound += bytes(-(len(head) + len(sound)) % PAGE)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(head + sound + tail)
        manifest[name] = {"v2": old2, "v1": old1 if tail else None,
                          "audio": hashlib.sha1(sound).hexdigest()}
    return manifest

def parse(path, frames_digest=None):
    """(v2 title, v1 title or None, audio digest); raises ValueError on an invalid file.
    `frames_digest`, a list, gets the digest of every frame but TIT2."""
    data = open(path, "rb").read()
    if data[:3] != b"ID3" or data[3] != 3:
        raise ValueError("no ID3v2.3 tag")
    size = 10 + unsynchsafe(data[6:10])
    if size > len(data):
        raise ValueError("tag past the end")
    title, pos, others = None, 10, hashlib.sha1()
    while pos + 10 <= size and data[pos] != 0:
        fid, fsize = data[pos:pos + 4], struct.unpack(">I", data[pos + 4:pos + 8])[0]
        if pos + 10 + fsize > size:
            raise ValueError("frame past the tag")
        body = data[pos + 10:pos + 10 + fsize]
        if fid != b"TIT2":
            others.update(data[pos:pos + 10 + fsize])
        if fid == b"TIT2":
            title = body[1:].split(b"\x00")[0].decode("latin-1") if body[0] == 0 else \
                body[1:].decode("utf-16").rstrip("\x00")
        pos += 10 + fsize
    if any(data[pos:size]):
        raise ValueError("bytes after the frames")
    if frames_digest is not None:
        frames_digest.append(others.hexdigest())
    end, v1 = len(data), None
    if end - size >= 128 and data[end - 128:end - 125] == b"TAG":
        v1 = data[end - 125:end - 95].rstrip(b"\x00 ").decode("latin-1")
        end -= 128
    return title, v1, hashlib.sha1(data[size:end]).hexdigest()

copies_left = []

def is_complete_copy(folder, name, manifest, value):
    """A hidden ".song.mp3.XXXXXX" holding the new tags and the song's own audio."""
    parts = name.split(".")
    song = ".".join(parts[1:-1])
    if not name.startswith(".") or song not in manifest or len(parts[-1]) != 6:
        return False
    try:
        v2, v1, digest = parse(os.path.join(folder, name))
    except (OSError, ValueError, UnicodeDecodeError):
        return False
    return v2 == value and digest == manifest[song]["audio"]

def check(label, folder, manifest, value, after_failure, mixed_max, copy_allowed=False):
    """Every file old or new per tag; returns (new, old, mixed) counts."""
    new = old = mixed = 0
    left = sorted(set(os.listdir(folder)) - set(manifest) - {"lost+found"})
    if copy_allowed and len(left) == 1 and is_complete_copy(folder, left[0], manifest, value):
        copies_left.append("%s: %s" % (label, left[0]))
        left = []
    if left:
        failures.append("%s: left behind: %s" % (label, ", ".join(left[:5])))
    for name, want in manifest.items():
        try:
            v2, v1, digest = parse(os.path.join(folder, name))
        except (OSError, ValueError, UnicodeDecodeError) as e:
            failures.append("%s: %s: %s" % (label, name, e))
            continue
        if digest != want["audio"]:
            failures.append("%s: %s: audio changed" % (label, name))
        v2new, v1new = v2 == value, v1 == value[:30]
        if not v2new and v2 != want["v2"]:
            failures.append("%s: %s: ID3v2 title neither old nor new: %r" % (label, name, v2))
        if not v1new and v1 != want["v1"]:
            failures.append("%s: %s: ID3v1 title neither old nor new: %r" % (label, name, v1))
        if v2new and v1new:
            new += 1
        elif not v2new and not v1new:
            old += 1
        else:
            mixed += 1
    if mixed > mixed_max:
        failures.append("%s: %d files with one tag new and one old" % (label, mixed))
    if after_failure and old == 0:
        failures.append("%s: the full disk made no write fail" % label)
    return new, old, mixed

def run_cli(folder, value):
    return subprocess.run([cli, "write", folder, "--title", value, "--yes"], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

def free_bytes(folder):
    st = os.statvfs(folder)
    return st.f_bavail * st.f_frsize

def fill(folder, leave):
    """Fills the file system but for `leave` bytes."""
    path = os.path.join(folder, ".filler")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    size, chunk = 0, bytes(64 * PAGE)
    while True:
        try:
            size += os.write(fd, chunk if free_bytes(folder) > len(chunk) else bytes(PAGE))
        except OSError:
            break
    os.ftruncate(fd, max(0, size - leave))
    os.close(fd)
    return path

def full_disk(kind, count, room):
    folder = os.path.join(work, kind)
    manifest = make(folder, count, kind)
    filler = fill(folder, room)
    start = time.monotonic()
    result = run_cli(folder, NEW if kind == "inplace" else LONG)
    took = time.monotonic() - start
    os.unlink(filler)
    enospc = result.stderr.count("No space left on device")
    new, old, mixed = check("full disk, " + kind, folder, manifest, NEW if kind == "inplace" else LONG,
                            True, 0)
    if result.returncode != 1 or enospc != old:
        failures.append("full disk, %s: exit %d, %d files failed for space, %d left old"
                        % (kind, result.returncode, enospc, old))
    print("full disk, %-8s %4d files: %4d new, %4d old (%d said \"No space left on device\"), "
          "%d mixed, %.2f s" % (kind + ":", count, new, old, enospc, mixed, took))

def kill_runs(kind, count, runs):
    folder = os.path.join(work, "kill", "music")
    pristine = os.path.join(work, "kill", "pristine")
    os.makedirs(pristine)
    manifest = make(pristine, count, kind)
    value = LONG if kind == "rebuild" else NEW
    shutil.copytree(pristine, folder)
    start = time.monotonic()
    run_cli(folder, value)
    whole = time.monotonic() - start
    landed = []
    for k in range(runs):
        shutil.rmtree(folder)
        shutil.copytree(pristine, folder)
        proc = subprocess.Popen([cli, "write", folder, "--title", value, "--yes"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, whole))
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        new, old, mixed = check("kill %d of the %s run" % (k + 1, kind), folder, manifest, value,
                                False, 1, True)
        landed.append("%d/%d" % (new, mixed))
    shutil.rmtree(folder)
    shutil.rmtree(pristine)
    print("kill -9, %-8s %4d files, a whole run %.2f s, %d kills; new/mixed files at each: %s"
          % (kind + ":", count, whole, runs, " ".join(landed)))

PENDING = "user.roriroz.pending-copy"

def apic(size):
    return b"APIC" + struct.pack(">I", size + 14) + b"\x00\x00" + b"\x00image/png\x00\x03\x00" + \
        rng.randbytes(size)

def make_linked(folder, links, count, kind):
    """kind 'grow': no room in the tag, 1.5 MB of audio, every file with a second name in
    `links`; 'big': a 3 MiB picture after the title in a tag with room, every other file so."""
    manifest = {}
    for i in range(count):
        name = "song%05d.mp3" % i
        old2, old1 = "Old title %d" % i, "Old v1 %d" % i
        text = b"\x00" + old2.encode("latin-1")
        frames = b"TIT2" + struct.pack(">I", len(text)) + b"\x00\x00" + text
        if kind == "big":
            frames += apic(3 << 20)
        padding = 0 if kind == "grow" else -(10 + len(frames)) % PAGE or PAGE
        head = b"ID3\x03\x00\x00" + synchsafe(len(frames) + padding) + frames + bytes(padding)
        sound = audio(3600 if kind == "grow" else 20)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(head + sound + id3v1(old1))
        if kind == "grow" or i % 2 == 0:
            os.link(path, os.path.join(links, name))
        rest = []
        parse(path, rest)
        manifest[name] = {"v2": old2, "v1": old1, "audio": hashlib.sha1(sound).hexdigest(),
                          "rest": rest[0]}
    return manifest

def check_touched(label, folder, links, manifest, v2want, v1want):
    """After the second run (or the undo): every file as wanted under every name, its other
    frames and audio as they were, nothing beside the files."""
    left = sorted(set(os.listdir(folder)) - set(manifest))
    if left:
        failures.append("%s: left behind: %s" % (label, ", ".join(left[:5])))
    for name, want in manifest.items():
        path = os.path.join(folder, name)
        try:
            rest = []
            v2, v1, digest = parse(path, rest)
        except (OSError, ValueError, UnicodeDecodeError) as e:
            failures.append("%s: %s: %s" % (label, name, e))
            continue
        if digest != want["audio"] or rest[0] != want["rest"]:
            failures.append("%s: %s: audio or picture changed" % (label, name))
        if v2 != v2want(want) or v1 != v1want(want):
            failures.append("%s: %s: tags %r / %r" % (label, name, v2[:20], v1))
        other = os.path.join(links, name)
        if os.path.exists(other) and os.stat(other).st_ino != os.stat(path).st_ino:
            failures.append("%s: %s: parted from its other name" % (label, name))
        if os.path.exists(other) and open(other, "rb").read() != open(path, "rb").read():
            failures.append("%s: %s: its other name differs" % (label, name))
        try:
            os.getxattr(path, PENDING)
            failures.append("%s: %s: still names a copy" % (label, name))
        except OSError:
            pass

def kill_linked_runs(kind, count, runs):
    base = os.path.join(work, "kill", kind)
    pristine, plinks = os.path.join(base, "pristine"), os.path.join(base, "pristine-links")
    os.makedirs(pristine)
    os.makedirs(plinks)
    manifest = make_linked(pristine, plinks, count, kind)
    value = LONG if kind == "grow" else NEW
    folder, links = os.path.join(base, "music"), os.path.join(base, "links")

    def fresh():
        for d in (folder, links):
            shutil.rmtree(d, ignore_errors=True)
        os.makedirs(links)
        os.makedirs(folder)
        for name in manifest:  # copied with their second names, which copytree would part
            shutil.copyfile(os.path.join(pristine, name), os.path.join(folder, name))
            if os.path.exists(os.path.join(plinks, name)):
                os.link(os.path.join(folder, name), os.path.join(links, name))

    def cli_run(args, state):
        env = dict(os.environ, XDG_STATE_HOME=state, XDG_CONFIG_HOME=state)
        return subprocess.run([cli] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, env=env)

    state = os.path.join(base, "state")
    fresh()
    start = time.monotonic()
    cli_run(["write", folder, "--title", value, "--yes"], state)
    whole = time.monotonic() - start
    check_touched("%s run, whole" % kind, folder, links, manifest, lambda w: value,
                  lambda w: value[:30])
    shutil.rmtree(state, ignore_errors=True)
    pending_at_kill, touched = 0, []
    for k in range(runs):
        fresh()
        state = os.path.join(base, "state%d" % k)
        env = dict(os.environ, XDG_STATE_HOME=state, XDG_CONFIG_HOME=state)
        proc = subprocess.Popen([cli, "write", folder, "--title", value, "--yes"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
        time.sleep(rng.uniform(0, whole))
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        label = "kill %d of the %s run" % (k + 1, kind)
        pending = 0
        for name, want in manifest.items():
            path = os.path.join(folder, name)
            try:
                v2, v1, digest = parse(path)
                whole_file = digest == want["audio"] and v2 in (want["v2"], value)
            except (OSError, ValueError, UnicodeDecodeError):
                whole_file = False
            try:
                named = bool(os.getxattr(path, PENDING))
            except OSError:
                named = False
            if named:
                pending += 1
            elif not whole_file:
                failures.append("%s: %s: neither old nor new, and names no copy" % (label, name))
        if pending > 1:
            failures.append("%s: %d files half copied over" % (label, pending))
        pending_at_kill += pending
        # The next touch: the run again, or every other time its undo.
        undo = k % 2 == 1
        result = cli_run(["undo", "--yes"] if undo else
                         ["write", folder, "--title", value, "--yes"], state)
        # A kill before the run's first change leaves it no run to undo.
        if result.returncode != 0 and not (undo and "no run to undo" in result.stderr):
            failures.append("%s: the %s after it: exit %d: %s" % (
                label, "undo" if undo else "run", result.returncode, result.stderr[-300:]))
        check_touched(label + (", undone" if undo else ", run again"), folder, links, manifest,
                      (lambda w: w["v2"]) if undo else (lambda w: value),
                      (lambda w: w["v1"]) if undo else (lambda w: value[:30]))
        touched.append("%d%s" % (pending, "u" if undo else "r"))
        shutil.rmtree(state, ignore_errors=True)  # its journal holds the big tags
    shutil.rmtree(base)
    print("kill -9, %-8s %4d files, a whole run %.2f s, %d kills; files half copied over at "
          "each, then run again (r) or undone (u): %s" % (kind + ":", count, whole, runs,
                                                          " ".join(touched)))

# A page per file for the new ID3v1 tags of about half of them; the rebuilds take a whole
# copy of a file each (about 13 KiB with the new 8 KiB tag), room for about half again.
small = max(20, min(200, files // 10))
full_disk("inplace", small, (small // 2) * PAGE)
full_disk("rebuild", small, (small // 2) * 14 * 1024)
kill_runs("rebuild", files, kills)
kill_runs("inplace", files, max(1, kills // 4))
kill_linked_runs("grow", max(8, files // 25), max(2, kills))
kill_linked_runs("big", max(4, files // 50), max(2, kills))

for copy in copies_left:
    print("a kill between link and rename left a complete copy, %s" % copy)
if failures:
    print("fault.sh: FAILED, %d violations:" % len(failures))
    for f in failures[:40]:
        print("  " + f)
    sys.exit(1)
print("fault.sh: every file old or new per tag, audio unchanged, nothing left behind")
PYTHON
