"""An installed copy, as a user meets it: `cmake --install` into a scratch prefix, started from the
desktop entry's Exec line with the build tree out of sight, and updated in place from a local
update server with a signed archive."""

import base64
import http.server
import os
import shutil
import subprocess
import tarfile
import tempfile
import threading
import unittest

from harness import (Program, stop_group, wait_until, window_class, window_icon_sizes,
                     window_roles, windows)

BUILD = os.environ.get("PEL_E2E_BUILD", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
APP_ID = "com.pelloma.pelloma"
WINDOW_ICON_SIZES = [(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (128, 128), (256, 256)]


def install(prefix):
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                   capture_output=True, timeout=120)


def desktop_value(path, key):
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith(key + "="):
                return line[len(key) + 1:].rstrip("\n")
    return None


def exec_arguments(value):
    """The argument list of an Exec value, by the desktop entry rules: the string escapes, then
    arguments split at blanks, double quotes grouping, field codes dropped."""
    unescaped = ""
    i = 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            unescaped += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(
                value[i + 1], "\\" + value[i + 1])
            i += 2
        else:
            unescaped += value[i]
            i += 1
    args, current, quoted, pending = [], "", False, False
    i = 0
    while i < len(unescaped):
        c = unescaped[i]
        if quoted and c == "\\" and i + 1 < len(unescaped):
            current += unescaped[i + 1]
            i += 2
            continue
        if c == '"':
            quoted, pending = not quoted, True
        elif c == " " and not quoted:
            if current or pending:
                args.append(current)
            current, pending = "", False
        else:
            current += c
        i += 1
    if current or pending:
        args.append(current)
    return [a.replace("%%", "%") for a in args if not (len(a) == 2 and a[0] == "%")]


def out_of_sight(folders, argv):
    """argv run with the given folders covered by empty ones, in a mount namespace of its own
    (root only); otherwise argv as it stands."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return argv, False
    script = "set -e; for f in \"$@\"; do [ \"$f\" = -- ] && break; " \
             "[ -d \"$f\" ] && mount -t tmpfs pel-hidden \"$f\"; done; " \
             "while [ \"$1\" != -- ]; do shift; done; shift; exec \"$@\""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
            *folders, "--", *argv], True


class Installed(unittest.TestCase):
    def setUp(self):
        if not BUILD:
            self.skipTest("PEL_E2E_BUILD names no build folder")
        self.scratch = tempfile.mkdtemp(prefix="pel-e2e-install-")
        self.prefix = os.path.join(self.scratch, "prefix")
        self.program_folder = os.path.join(self.prefix, "lib", "pel-loma")
        install(self.prefix)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def test_starts_from_its_desktop_entry_without_the_build_tree(self):
        home = os.path.join(self.scratch, "home")
        os.makedirs(home)
        desktop = os.path.join(self.prefix, "share", "applications", APP_ID + ".desktop")
        argv = exec_arguments(desktop_value(desktop, "Exec"))
        self.assertEqual(argv, [os.path.join(self.prefix, "bin", "pel-loma")])
        # The build folder and the source tree are covered up; the program has only its prefix.
        argv, hidden = out_of_sight([BUILD, SOURCE], argv)
        if not hidden:
            print("(not root: the build tree stays in sight)")
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), NO_AT_BRIDGE="1")
        process = subprocess.Popen(argv, env=env, cwd=home, start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if os.environ.get("PEL_E2E_PIDFILE"):
            with open(os.environ["PEL_E2E_PIDFILE"], "a") as f:
                f.write("%d\n" % process.pid)
        try:
            main = wait_until(lambda: [w for w, role in windows() if role == "main"], timeout=60)
            self.assertTrue(main, "the installed program showed no main window")
            self.assertIsNone(process.poll())
            self.assertEqual(window_class(main[0]), (APP_ID, APP_ID))
            self.assertEqual(desktop_value(desktop, "StartupWMClass"), APP_ID)
            self.assertEqual(window_icon_sizes(main[0]), WINDOW_ICON_SIZES)
        finally:
            stop_group(process, timeout=20)
            stderr = process.stderr.read().decode(errors="replace")
            process.stderr.close()
        self.assertNotIn(os.path.realpath(BUILD), stderr)

    def test_updates_itself_in_place(self):
        # The next version: this program folder with one more resource, signed with a test key.
        next_folder = os.path.join(self.scratch, "next")
        shutil.copytree(self.program_folder, next_folder, symlinks=True)
        with open(os.path.join(next_folder, "resources", "next-version"), "w") as f:
            f.write("1.27.0\n")
        archive = os.path.join(self.scratch, "update.tar.gz")
        with tarfile.open(archive, "w:gz") as tar:
            for name in sorted(os.listdir(next_folder)):
                tar.add(os.path.join(next_folder, name), arcname=name)
        public, secret = (os.path.join(self.scratch, n) for n in ("key.pub", "key.sec"))
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", public, "-s", secret], check=True,
                       capture_output=True, timeout=30)
        subprocess.run(["minisign", "-S", "-s", secret, "-m", archive], check=True,
                       capture_output=True, timeout=30)
        with open(archive + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        with open(public, "rb") as f:
            pubkey = base64.b64encode(f.read()).decode()
        with open(archive, "rb") as f:
            archive_bytes = f.read()

        requests = []

        class UpdateServer(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                if self.path == "/download":
                    body, kind = archive_bytes, "application/gzip"
                else:
                    body = ('{"version": "1.27.0", "notes": "Next", "url": "http://127.0.0.1:%d/'
                            'download", "signature": "%s"}' % (port, signature)).encode()
                    kind = "application/json"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), UpdateServer)
        port = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
        shared_before = sorted(os.listdir(os.path.join(self.prefix, "share", "applications")))

        launcher = os.path.join(self.prefix, "bin", "pel-loma")
        program = Program(binary=launcher, args=[
            "--automation",
            "--set", "update_endpoint=http://127.0.0.1:%d/{{target}}/{{arch}}/{{current_version}}"
            % port,
            "--set", "update_pubkey=" + pubkey])
        try:
            program.start()
            pids = program.program_pids()
            self.assertEqual(len(pids), 1)
            self.assertEqual(program.invoke("check_for_updates"),
                             ("ok", {"version": "1.27.0", "releaseNotes": "Next"}))
            self.assertEqual(program.invoke("install_update"), ("ok", None))
            self.assertIn("/linux/x86_64/1.26.22", requests)
            self.assertIn("/download", requests)

            # Exactly the program folder was replaced; the launcher and the desktop files stay.
            self.assertTrue(os.path.exists(os.path.join(self.program_folder, "resources",
                                                        "next-version")))
            self.assertEqual(sorted(os.listdir(os.path.join(self.prefix, "lib"))), ["pel-loma"])
            self.assertEqual(os.path.realpath(launcher),
                             os.path.join(os.path.realpath(self.program_folder), "pel-loma"))
            self.assertEqual(
                sorted(os.listdir(os.path.join(self.prefix, "share", "applications"))),
                shared_before)

            # A restart runs the new program from the same place, not the replaced one.
            installed = os.path.join(os.path.realpath(self.program_folder), "pel-loma")
            self.assertNotEqual(os.readlink("/proc/%d/exe" % pids[0]), installed)
            program.script("window.__PEL__.invoke('restart_app')")
            self.assertTrue(
                wait_until(lambda: os.readlink("/proc/%d/exe" % pids[0]) == installed,
                           timeout=30),
                "the restart did not run the updated program")
            self.assertTrue(wait_until(lambda: "main" in window_roles(), timeout=60))
        finally:
            program.cleanup()
            server.shutdown()
            server.server_close()


if __name__ == "__main__":
    unittest.main()
