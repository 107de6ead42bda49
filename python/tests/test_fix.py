"""quarvel.fix: files put together by hand from examples/still.gif (a screen with its table,
one image, the terminator) and blocks written out here byte by byte; each output held to the
bytes it must be, the refusals raised in quarvel-fix's words, and no file left by a failure."""
import os

import pytest

import quarvel
from conftest import EXAMPLES

STILL = (EXAMPLES / "still.gif").read_bytes()
HEAD, IMAGE, TRAILER = STILL[:19], STILL[19:-1], STILL[-1:]  # 13 + 2 x 3 bytes of table
COMMENT = b"!\xfe\x02hi\x00"                    # a comment of two bytes
XMP = b"!\xff\x0bXMP DataXMP\x03<x>\x00"         # an XMP packet of three bytes
CONTROL = b"!\xf9\x04\x00\x0a\x00\x00\x00"       # a Graphic Control, 10 hundredths


def test_still_is_what_the_fixtures_take_it_for():
    assert STILL[:6] == b"GIF87a" and IMAGE[:1] == b"," and TRAILER == b";"


CASES = [
    ("strip_comments_and_trailing", HEAD + COMMENT + IMAGE + TRAILER + b"junk",
     {"strip": "comments", "drop_trailing": True}, STILL),
    ("strip_all_metadata", HEAD + XMP + IMAGE + COMMENT + TRAILER,
     {"strip": ["all-metadata"]}, STILL),
    ("cut_image_with_its_control", HEAD + IMAGE + CONTROL + IMAGE[:12],
     {"cut_partial": True, "trailer": True}, STILL),
    ("frames_with_their_controls", HEAD + CONTROL + IMAGE + IMAGE + TRAILER,
     {"frames": "2"}, STILL),
    ("frames_as_numbers", HEAD + IMAGE + CONTROL + IMAGE + TRAILER, {"frames": [1]}, STILL),
    ("delay_of_image_2_set_in_place", HEAD + IMAGE + CONTROL + IMAGE + TRAILER,
     {"delays": {2: 200}},
     HEAD + IMAGE + b"!\xf9\x04\x00\x14\x00\x00\x00" + IMAGE + TRAILER),
    # A loop block added to a GIF87a file makes it GIF89a.
    ("loop_forever", STILL, {"loop": "forever"},
     b"GIF89a" + HEAD[6:] + b"!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00" + IMAGE + TRAILER),
]


@pytest.mark.parametrize("name, given, asked, expected", CASES, ids=[c[0] for c in CASES])
def test_each_case_from_a_path_and_from_bytes(tmp_path, name, given, asked, expected):
    source = tmp_path / "in.gif"
    source.write_bytes(given)
    fixed = quarvel.fix(source, tmp_path / "out.gif", **asked)
    assert (tmp_path / "out.gif").read_bytes() == expected
    assert fixed["written"] and not fixed["unchanged"]
    assert fixed["input_bytes"] == len(given) and fixed["output_bytes"] == len(expected)
    held = quarvel.fix(memoryview(given), tmp_path / "held.gif", **asked)
    assert (tmp_path / "held.gif").read_bytes() == expected
    assert held["changes"] == fixed["changes"]
    assert sorted(os.listdir(tmp_path)) == ["held.gif", "in.gif", "out.gif"]
    mask = os.umask(0)
    os.umask(mask)
    assert (tmp_path / "out.gif").stat().st_mode & 0o777 == 0o666 & ~mask


def test_a_dry_run_tells_each_change_and_writes_nothing(tmp_path):
    given = HEAD + COMMENT + IMAGE + CONTROL + IMAGE[:12]
    fixed = quarvel.fix(given, cut_partial=True, trailer=True, strip="comments")
    assert fixed["written"] is False
    assert fixed["changes"] == [
        {"change": "drop", "kind": "comment", "reason": "strip", "offset": 19, "bytes": 6},
        {"change": "drop", "kind": "graphic_control", "reason": "cut",
         "offset": 19 + 6 + len(IMAGE), "bytes": 8},
        {"change": "drop", "kind": "image", "reason": "cut", "offset": 19 + 6 + len(IMAGE) + 8,
         "bytes": 12, "image": 2},
        {"change": "add", "kind": "trailer", "reason": "trailer", "offset": len(given),
         "bytes": 1, "value": 0},
    ]
    assert fixed["output_bytes"] == len(STILL)
    assert quarvel.fix(STILL)["unchanged"] is True


@pytest.mark.parametrize("given, asked, words", [
    (b"PNG\r\n", {}, "NOT a GIF"),
    (HEAD + IMAGE + IMAGE[:12], {"strip": "comments"}, "--cut-partial"),
    (STILL, {"frames": "2-"}, "--frames names none of its 1 images"),
    (STILL, {"delays": {2: 100}}, "--delay names image 2"),
], ids=["not_gif", "cut", "frames", "delay"])
def test_refusals_raise_in_quarvel_fixs_words_and_leave_nothing(tmp_path, given, asked, words):
    with pytest.raises(ValueError, match=words):
        quarvel.fix(given, tmp_path / "out.gif", **asked)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("asked", [
    {"strip": "pictures"}, {"loop": 65536}, {"loop": True}, {"delay": 655360}, {"delay": -1},
    {"frames": "3-1"}, {"frames": "0"}, {"frames": []}, {"delays": {0: 100}},
])
def test_requests_that_cannot_be_followed_raise_before_any_write(tmp_path, asked):
    with pytest.raises(ValueError):
        quarvel.fix(STILL, tmp_path / "out.gif", **asked)
    assert os.listdir(tmp_path) == []


def test_dest_naming_the_source_and_an_unwritable_dest(tmp_path):
    source = tmp_path / "in.gif"
    source.write_bytes(HEAD + COMMENT + IMAGE + TRAILER)
    with pytest.raises(ValueError, match="dest names the source"):
        quarvel.fix(source, source, strip="comments")
    with pytest.raises(OSError):
        quarvel.fix(source, tmp_path / "no" / "such" / "out.gif", strip="comments")
    with pytest.raises(OSError):
        quarvel.fix(tmp_path / "missing.gif", tmp_path / "out.gif")
    with pytest.raises(TypeError):
        quarvel.fix(12, tmp_path / "out.gif")
    assert os.listdir(tmp_path) == ["in.gif"]
