#!/usr/bin/env python3
"""Records what real terminal programs write to a pseudo-terminal of a fixed size.

The recordings under data/ are the input of the tmux comparison test; they were made once with
this script and are kept as they are, so the test never depends on the versions of the
programs installed. Run it again only to add or renew a recording:

    tests/vt/record-terminal.py tests/vt/data [name...]

Each case starts its program with a TERM, types the given keys with pauses, and either waits
for the program to exit or kills it, so that a recording can end while a full-screen program is
still showing. The first cases run once, at 80x24 with TERM=xterm-color (what our terminal
announces); the others run at every size of SIZES with every TERM of TERMS, since programs
send other sequences to other terminal types, and lay out small and large windows differently.
A recording is named <case>.<TERM>.<columns>x<lines>.raw.

The programs of the second set come from Debian 12: vim, htop, nano, dialog, git, less, tig
and bash.
"""
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

SIZES = [(40, 10), (80, 24), (132, 43)]
TERMS = ["xterm-color", "xterm-256color"]


def fixture_folder():
    folder = tempfile.mkdtemp(prefix="vt-record-")
    os.makedirs(os.path.join(folder, "src"))
    os.makedirs(os.path.join(folder, "docs"))
    for name in ["README.md", "notes.txt", "src/main.c", "docs/guide.txt"]:
        with open(os.path.join(folder, name), "w") as f:
            f.write("hello\n")
    with open(os.path.join(folder, "run.sh"), "w") as f:
        f.write("#!/bin/sh\necho run\n")
    os.chmod(os.path.join(folder, "run.sh"), 0o755)
    os.symlink("notes.txt", os.path.join(folder, "link"))
    with open(os.path.join(folder, "long.txt"), "w") as f:
        for i in range(1, 200):
            f.write("line %d: %s\n" % (i, "lorem ipsum dolor sit amet " * (i % 4 + 1)))
    env = dict(os.environ, GIT_AUTHOR_NAME="Ann Author", GIT_AUTHOR_EMAIL="ann@example.org",
               GIT_COMMITTER_NAME="Ann Author", GIT_COMMITTER_EMAIL="ann@example.org",
               GIT_AUTHOR_DATE="2024-01-01T12:00:00Z", GIT_COMMITTER_DATE="2024-01-01T12:00:00Z",
               GIT_CONFIG_NOSYSTEM="1", HOME=folder)
    repo = os.path.join(folder, "repo")
    subprocess.run(["git", "init", "-q", "-b", "main", repo], check=True, env=env)
    for i in range(1, 6):
        with open(os.path.join(repo, "file%d.txt" % (i % 3)), "a") as f:
            f.write("change %d\n" % i)
        subprocess.run(["git", "-C", repo, "add", "."], check=True, env=env)
        subprocess.run(["git", "-C", repo, "commit", "-q", "-m", "Change number %d" % i],
                       check=True, env=env)
        if i == 3:
            subprocess.run(["git", "-C", repo, "branch", "topic"], check=True, env=env)
    subprocess.run(["git", "-C", repo, "tag", "v1.0"], check=True, env=env)
    with open(os.path.join(repo, "file1.txt"), "a") as f:
        f.write("an uncommitted line\n")
    with open(os.path.join(folder, "utf8.txt"), "w", encoding="utf-8") as f:
        for i in range(30):
            f.write("%d Grüße aus Köln · Ελληνικά · Кириллица · ½ ¾ → ✓ · naïve café\n" % i)
    with open(os.path.join(folder, "wide.txt"), "w", encoding="utf-8") as f:
        for i in range(20):
            # Lines of every length around the screen width, so wide characters meet the edge.
            f.write("x" * (i % 3) + "中文字符テスト한국어" * (2 + i % 3) + "\tend %d\n" % i)
    # Text with combining marks (e + U+0301), emoji and wide characters, and commit messages
    # with them, as people write them.
    with open(os.path.join(folder, "marks.c"), "w", encoding="utf-8") as f:
        f.write("/* Cafe\u0301 \u2728 re\u0301sume\u0301 \U0001F680 na\u0308ive \u4e2d\u6587 */\n")
        for i in range(1, 60):
            f.write('static const char *text%d = "line %d \u2705 \U0001F44D '
                    'e\u0301\u0301 %s";\t/* %s */\n'
                    % (i, i, "x" * (i % 7) * 3, "\u2728" * (i % 4)))
        f.write("int main(void) { return 0; }\n")
    repo = os.path.join(folder, "emoji-repo")
    subprocess.run(["git", "init", "-q", "-b", "main", repo], check=True, env=env)
    messages = ["\u2728 Add the sparkles", "\U0001F680 Launch the re\u0301sume\u0301 page",
                "Fix the cafe\u0301 menu \u2705", "\U0001F44D Review \u4e2d\u6587 text",
                "Plain commit with a long subject that goes on past forty columns"]
    for i, message in enumerate(messages):
        with open(os.path.join(repo, "file%d.txt" % (i % 2)), "a", encoding="utf-8") as f:
            f.write("%s\nline %d\n" % (message, i))
        subprocess.run(["git", "-C", repo, "add", "."], check=True, env=env)
        subprocess.run(["git", "-C", repo, "commit", "-q", "-m", message], check=True, env=env)
    with open(os.path.join(repo, "file0.txt"), "a", encoding="utf-8") as f:
        f.write("an uncommitted \u2728 line\nand another\n")
    with open(os.path.join(repo, "file1.txt"), "w", encoding="utf-8") as f:
        f.write("replaced \U0001F680\n")
    return folder, env


def record(argv, cwd, env, keys, end, width, height):
    pid, master = pty.fork()
    if pid == 0:
        # The size must be there before the program starts and asks for it.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))
        os.chdir(cwd)
        os.execvpe(argv[0], argv, env)
    output = bytearray()

    def drain(seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    return False
                if not data:
                    return False
                output.extend(data)
                # Answer primary device attributes as our terminal does (vttest waits for it).
                if b"\x1b[c" in data or b"\x1b[0c" in data:
                    os.write(master, b"\x1b[?6c")
        return True

    drain(1.0)
    for keystrokes in keys:
        os.write(master, keystrokes)
        drain(0.6)
    if end == "kill":
        os.kill(pid, signal.SIGKILL)
    else:
        drain(3.0)
    os.waitpid(pid, 0)
    os.close(master)
    return bytes(output)


def cases(folder):
    bash = ["bash", "--norc", "--noprofile", "-i"]
    vim = ["vim", "-u", "NONE", "-i", "NONE", "-N", "-n"]
    return {
        "ls-color": (["ls", "--color=always", "-l", "--time-style=+%Y", "-a", "."], folder, [],
                     "exit"),
        "git-log-color": (["git", "--no-pager", "log", "--color", "--graph", "--decorate",
                           "--stat", "--all"], os.path.join(folder, "repo"), [], "exit"),
        "git-diff-color": (["git", "--no-pager", "diff", "--color", "--stat", "-p"],
                           os.path.join(folder, "repo"), [], "exit"),
        "utf8-cat": (["cat", "utf8.txt"], folder, [], "exit"),
        "wide-cat": (["cat", "wide.txt"], folder, [], "exit"),
        "top-batch": (["top", "-b", "-n", "1", "-w", "80"], folder, [], "exit"),
        "less-file": (["less", "long.txt"], folder, [b" ", b"j", b"j", b"/amet\r", b"n"],
                      "kill"),
        "less-quit": (["less", "long.txt"], folder, [b" ", b"q"], "exit"),
        "vim-open": (vim + ["long.txt"], folder,
                     [b"10j", b"dd", b"ihello\x1b"], "kill"),
        "vim-quit": (vim + ["long.txt"], folder,
                     [b"G", b":q\r"], "exit"),
        "bash-line-editing": (bash, folder,
                              [b"PS1='$ '\r", b"echo hello world", b"\x1b[D" * 5, b"big ",
                               b"\x7f\x7f", b"\x01# ", b"\x05 again\r", b"for i in 1 2 3; do",
                               b" echo $i; done\r", b"exit\r"], "exit"),
        "vttest-cursor-1": (["vttest"], folder, [b"1\r"], "kill"),
        "vttest-cursor-2": (["vttest"], folder, [b"1\r", b"\r"], "kill"),
        "vttest-cursor-3": (["vttest"], folder, [b"1\r", b"\r", b"\r"], "kill"),
        "vttest-cursor-4": (["vttest"], folder, [b"1\r", b"\r", b"\r", b"\r"], "kill"),
        "vttest-screen-1": (["vttest"], folder, [b"2\r"], "kill"),
        "vttest-screen-2": (["vttest"], folder, [b"2\r", b"\r"], "kill"),
        "vttest-screen-3": (["vttest"], folder, [b"2\r", b"\r", b"\r"], "kill"),
        "vttest-screen-4": (["vttest"], folder, [b"2\r", b"\r", b"\r", b"\r"], "kill"),
        "vttest-charsets": (["vttest"], folder, [b"3\r", b"8\r"], "kill"),
    }


def matrix_cases(folder, idle_pid):
    bash = ["bash", "--norc", "--noprofile", "-i"]
    vim = ["vim", "-u", "NONE", "-i", "NONE", "-N", "-n"]
    repo = os.path.join(folder, "emoji-repo")
    return {
        "vim-edit": (vim + ["-c", "syntax on", "-c", "set number hlsearch laststatus=2",
                            "marks.c"], folder,
                     [b"5j", b"A caf\xc3\xa9 e\xcc\x81 \xf0\x9f\x9a\x80 \xe4\xb8\xad\x1b",
                      b"/text1\r", b"n", b":split\r", b"20j"], "kill"),
        # Only a process of our own: the machine's other processes are none of the test's business.
        "htop": (["htop", "-p", str(idle_pid)], folder, [b"t", b"\x1b[B" * 3], "kill"),
        "nano": (["nano", "-l", "marks.c"], folder,
                 [b"\x1b[B" * 4, b"typed \xe2\x9c\xa8 here", b"\x17", b"text9\r"], "kill"),
        "dialog": (["dialog", "--title", "Pick \xe2\x9c\xa8", "--checklist",
                    "Which files go into the commit? e\xcc\x81 \xf0\x9f\x9a\x80", "0", "0", "0",
                    "file0.txt", "changed \xe2\x9c\x85", "on",
                    "file1.txt", "replaced", "off",
                    "notes.txt", "new", "off"], folder, [b"\x1b[B", b" "], "kill"),
        "git-log-pager": (["git", "log", "--graph", "--decorate", "--stat"], repo,
                          [b" ", b"k"], "kill"),
        "git-add-patch": (["git", "add", "-p"], repo, [b"?\r", b"n\r", b"y\r"], "exit"),
        "tig": (["tig"], repo, [b"j", b"\r"], "kill"),
        "bash-editing": (bash, folder,
                         [b"PS1='\\w $ '\r",
                          b"echo the quick brown fox jumps over the lazy dog caf\xc3\xa9 \xe2\x9c\xa8",
                          b"\x1b[D" * 12, b"very ", b"\x01", b"\x1b[C" * 5, b"\x7f\x7f",
                          b"\x05 again\r", b"\x1b[A", b"\x15ls\r", b"exit\r"], "exit"),
    }


def main():
    target = sys.argv[1]
    wanted = sys.argv[2:]
    folder, env = fixture_folder()
    env = dict(env, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("COLUMNS", None)
    env.pop("LINES", None)
    idle = subprocess.Popen(["sleep", "3600"])
    try:
        runs = [(name, case, "xterm-color", 80, 24) for name, case in cases(folder).items()]
        runs += [(name, case, term, width, height)
                 for name, case in matrix_cases(folder, idle.pid).items()
                 for term in TERMS for width, height in SIZES]
        for name, (argv, cwd, keys, end), term, width, height in runs:
            if wanted and name not in wanted:
                continue
            data = record(argv, cwd, dict(env, TERM=term), keys, end, width, height)
            path = os.path.join(target, "%s.%s.%dx%d.raw" % (name, term, width, height))
            with open(path, "wb") as f:
                f.write(data)
            print("%s: %d bytes" % (path, len(data)))
    finally:
        idle.kill()
        idle.wait()


if __name__ == "__main__":
    main()
