"""A local stand-in for GIPHY's API on 127.0.0.1, for end-to-end tests and the help screenshots.

The API answers over plain HTTP (the program's client is pointed at it with
`--set giphy_api_base=...`); the pictures the answers name are served over HTTPS with a
certificate made for the run, because the pages take remote pictures only from https addresses
(the WebDriver session is told to accept that certificate). With `plain_media` they are served
over plain HTTP instead, for tests whose program downloads them natively (an import): the native
client trusts only the system's certificates. Every API request is recorded.
"""

import http.server
import json
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
import urllib.parse


class _Quiet(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass


class LocalGiphy:
    """`gifs`: list of (id, title, path of a GIF file, width, height); `stickers` likewise."""

    def __init__(self, gifs, stickers=(), plain_media=False):
        self.plain_media = plain_media
        self.gifs = list(gifs)
        self.stickers = list(stickers)
        self.requests = []  # (path, query dict) of every API request, in order
        self._folder = tempfile.mkdtemp(prefix="pel-local-giphy-")
        self._servers = []

    # --- addresses ------------------------------------------------------------------------------

    @property
    def api_base(self):
        return "http://127.0.0.1:%d" % self._api.server_address[1]

    @property
    def media_base(self):
        scheme = "http" if self.plain_media else "https"
        return "%s://127.0.0.1:%d" % (scheme, self._media.server_address[1])

    # --- answers --------------------------------------------------------------------------------

    def _record(self, entry, kind):
        gif_id, title, path, width, height = entry
        name = urllib.parse.quote(os.path.basename(path))
        url = "%s/media/%s" % (self.media_base, name)
        return {
            "id": gif_id,
            "title": title,
            "slug": gif_id,
            "url": "%s/%s/%s" % (self.media_base, kind, gif_id),
            "images": {
                "original": {"url": url, "width": str(width), "height": str(height)},
                "fixed_width_still": {"url": url, "width": str(width), "height": str(height)},
            },
        }

    def answer(self, path, query):
        parts = path.strip("/").split("/")
        if len(parts) == 3 and parts[0] == "v1" and parts[1] in ("gifs", "stickers"):
            entries = self.stickers if parts[1] == "stickers" else self.gifs
            if parts[2] in ("search", "trending"):
                needle = query.get("q", "").lower()
                chosen = [e for e in entries
                          if parts[2] == "trending" or not needle or needle in e[1].lower()]
                if not chosen:
                    chosen = entries
                return 200, {"data": [self._record(e, parts[1]) for e in chosen],
                             "pagination": {"total_count": len(chosen), "count": len(chosen),
                                            "offset": 0},
                             "meta": {"status": 200, "msg": "OK"}}
            for e in self.gifs + self.stickers:
                if e[0] == parts[2]:
                    return 200, {"data": self._record(e, "gifs")}
        return 404, {"meta": {"status": 404, "msg": "Not Found"}}

    # --- life cycle -----------------------------------------------------------------------------

    def start(self):
        owner = self

        class Api(_Quiet):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = dict(urllib.parse.parse_qsl(url.query))
                owner.requests.append((url.path, query))
                status, body = owner.answer(url.path, query)
                data = json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        files = {os.path.basename(e[2]): e[2] for e in self.gifs + self.stickers}

        class Media(_Quiet):
            def do_GET(self):
                name = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
                name = name.removeprefix("/media/")
                if name not in files:
                    self.send_error(404)
                    return
                with open(files[name], "rb") as f:
                    data = f.read()
                self.send_response(200)
                self.send_header("Content-Type", "image/gif")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self._api = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Api)
        self._media = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Media)
        if not self.plain_media:
            key = os.path.join(self._folder, "key.pem")
            self.certificate = os.path.join(self._folder, "cert.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                            "2", "-subj", "/CN=127.0.0.1", "-addext",
                            "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out",
                            self.certificate],
                           check=True, capture_output=True, timeout=60)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self.certificate, key)
            self._media.socket = context.wrap_socket(self._media.socket, server_side=True)
        for server in (self._api, self._media):
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self._servers.append(server)
        return self

    def stop(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._servers = []
        shutil.rmtree(self._folder, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
