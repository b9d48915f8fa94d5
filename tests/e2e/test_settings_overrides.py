"""Build-setting overrides of the program under automation: `--set NAME=VALUE` points the GIPHY
client at a local server, as the end-to-end runs and the help's screenshot tool use it. (Without
--automation the program refuses them; the native suite checks that on the built program.)"""

import os
import subprocess
import tempfile
import unittest

from harness import Program
from local_giphy import LocalGiphy


class SettingsOverrides(unittest.TestCase):
    def test_giphy_requests_go_to_the_overridden_host_with_the_overridden_key(self):
        folder = tempfile.mkdtemp(prefix="pel-e2e-giphy-")
        picture = os.path.join(folder, "wave.gif")
        subprocess.run(["convert", "-size", "8x8", "xc:red", picture], check=True)
        with LocalGiphy([("e2e1", "Friendly wave", picture, 8, 8)]) as server:
            program = Program(args=["--automation", "--set",
                                    "giphy_api_base=" + server.api_base, "--set",
                                    "giphy_default_key=e2e-key"])
            try:
                program.start()
                kind, result = program.invoke("search_external_provider", {
                    "provider": "giphy", "query": "wave", "limit": 5, "pageToken": None,
                    "contentType": "gifs"})
                self.assertEqual(kind, "ok", result)
                self.assertEqual([i["title"] for i in result["items"]], ["Friendly wave"])
                self.assertTrue(result["items"][0]["gif_url"].startswith(server.media_base))
                searches = [q for path, q in server.requests if path == "/v1/gifs/search"]
                self.assertEqual(len(searches), 1)
                self.assertEqual(searches[0]["q"], "wave")
                self.assertEqual(searches[0]["api_key"], "e2e-key")
            finally:
                program.cleanup()
        os.remove(picture)
        os.rmdir(folder)


if __name__ == "__main__":
    unittest.main()
