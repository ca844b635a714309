"""What the real `sf api request rest` prints (--include) and streams (--stream-to-file) for the reply
shapes a reader of its output must not take for an exact body: an encoded body, no content type, no
length, a chunked body, bodies its JSON reader takes that a stricter parser refuses, a byte sequence cut
short, and a status that changes between two reads."""

import unittest

from simorg.testing import SimulatorTestCase

_PATH = "/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/{}/ConstraintModel"
_DEPTH = 513


def _reindented_nest(depth):
    """How the CLI prints `depth` nested arrays: two blanks an indent, the innermost one empty."""
    opening = ["  " * level + "[" for level in range(depth - 1)]
    closing = ["  " * level + "]" for level in reversed(range(depth - 1))]
    return "\n".join(opening + ["  " * (depth - 1) + "[]"] + closing)


def _padded_nest(depth):
    """The same arrays sent with blanks inside, as long as their printed form."""
    printed = _reindented_nest(depth)
    return "[" * depth + " " * (len(printed) - 2 * depth) + "]" * depth


# Record id -> (stored text or bytes, blob reply shape or None).
_MODELS = {
    "gzip": ("9QB000000000010AAA", "type Bike;\n", {"gzip": True}),
    "untyped": ("9QB000000000011AAA", "note: laptop rules\ntype Laptop;\n", {"content_type": None}),
    "close": ("9QB000000000012AAA", "content-length: 5\nabcde", {"framing": "close"}),
    "chunked": ("9QB000000000013AAA", "content-length: 3\nabc", {"framing": "chunked"}),
    "surrogate": ("9QB000000000014AAA", '[    "\\ud800"]', None),
    "deep": ("9QB000000000015AAA", _padded_nest(_DEPTH), None),
    "cut": ("9QB000000000016AAA", b"\xf0\x90\x80abc", None),
    "unavailable": ("9QB000000000017AAA", "[1, 2]", None),
    "expired": ("9QB000000000018AAA", "[1, 2]", None),
}
_FAILURES = {
    "unavailable": (503, "SERVER_UNAVAILABLE", "Server is temporarily unavailable"),
    "expired": (401, "INVALID_SESSION_ID", "Session expired or invalid"),
}


class SfRestReplyShapesTest(SimulatorTestCase):
    @classmethod
    def prepare(cls, sim):
        org = sim.org("tgt")
        org.records["ExpressionSetDefinitionVersion"] = [
            {"Id": record_id, "DeveloperName": name, "ConstraintModel": model}
            for name, (record_id, model, _) in _MODELS.items()
        ]
        for record_id, _, shape in _MODELS.values():
            if shape:
                sim.shape_blob_replies("tgt", record_id, **shape)
        for name, (status, code, message) in _FAILURES.items():
            sim.fail_replies("tgt", _MODELS[name][0], status, code, message, after_replies=1)
        rest = ["api", "request", "rest"]
        cls.files = {name: f"{sim.home}/{name}.body" for name in _MODELS}

        def printed(name):
            return (rest + [_PATH.format(_MODELS[name][0]), "--target-org", "tgt", "--include"], None)

        def streamed(name):
            return (rest + [_PATH.format(_MODELS[name][0]), "--target-org", "tgt", "--stream-to-file",
                            cls.files[name]], None)

        # A failing record must be printed before it is streamed: only its first reply succeeds.
        cls.printed = cls.run_together(sim, {name: printed(name) for name in _MODELS})
        cls.streamed = cls.run_together(
            sim, {name: streamed(name) for name in ("gzip", "close", "surrogate", "deep", "unavailable", "expired")})

    def output(self, name):
        result = self.printed[name]
        self.assertEqual(result.stdout.splitlines()[0], "HTTP/1.1 200", result.stdout + result.stderr)
        return result.stdout

    def file_bytes(self, name):
        result = self.streamed[name]
        self.assertEqual(result.exit_code, 0, result.stderr)
        with open(self.files[name], "rb") as file:
            return file.read()

    def test_a_gzip_reply_prints_the_decoded_body_after_the_length_of_the_encoded_one(self):
        # The encoding header is the last line before the body, and exactly as long as gzip's own
        # bytes: the encoded length, counted back from the end, starts right after the length header.
        text = _MODELS["gzip"][1]
        self.assertTrue(self.output("gzip").endswith(
            f"content-length: {len(text) + 23}\ncontent-encoding: gzip\n{text}\n"), self.output("gzip"))
        self.assertEqual(len("content-encoding: gzip\n"), 23)
        self.assertEqual(self.file_bytes("gzip"), text.encode())

    def test_a_reply_without_a_content_type_prints_no_such_line(self):
        output = self.output("untyped")
        self.assertNotIn("content-type:", output)
        text = _MODELS["untyped"][1]
        self.assertTrue(output.endswith(f"content-length: {len(text)}\n{text}\n"), output)

    def test_a_reply_that_ends_at_the_close_has_no_length_but_the_one_in_its_body(self):
        output = self.output("close")
        self.assertTrue(output.endswith("connection: close\ncontent-length: 5\nabcde\n"), output)
        self.assertEqual(output.count("content-length:"), 1)
        self.assertEqual(self.file_bytes("close"), b"content-length: 5\nabcde")

    def test_a_chunked_reply_prints_no_length_but_the_one_in_its_body(self):
        output = self.output("chunked")
        self.assertTrue(output.endswith("transfer-encoding: chunked\ncontent-length: 3\nabc\n"), output)
        self.assertEqual(output.count("content-length:"), 1)

    def test_a_lone_surrogate_is_json_to_the_cli_and_keeps_its_length_reindented(self):
        output = self.output("surrogate")
        self.assertTrue(output.endswith('content-length: 14\n[\n  "\\ud800"\n]\n'), output)
        self.assertEqual(self.file_bytes("surrogate"), b'[    "\\ud800"]')

    def test_arrays_nested_past_512_levels_are_reindented(self):
        printed = _reindented_nest(_DEPTH)
        self.assertTrue(self.output("deep").endswith(f"content-length: {len(printed)}\n{printed}\n"))
        self.assertEqual(self.file_bytes("deep"), _padded_nest(_DEPTH).encode())

    def test_a_cut_four_byte_sequence_prints_as_one_replacement_character_of_its_length(self):
        output = self.printed["cut"].stdout.encode()
        self.assertTrue(output.endswith(b"content-length: 6\n\xef\xbf\xbdabc\n"), output)

    def test_an_error_between_two_reads_is_streamed_as_the_body_with_exit_code_0(self):
        for name, (status, code, _) in _FAILURES.items():
            with self.subTest(status=status):
                self.assertTrue(self.output(name).endswith("\n[\n  1,\n  2\n]\n"))
                self.assertIn(f'"errorCode": "{code}"'.encode(), self.file_bytes(name))
                self.assertNotIn("HTTP/", self.streamed[name].stdout)

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


if __name__ == "__main__":
    unittest.main()
