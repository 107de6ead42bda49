"""The flat rows made from the scan's facts in C++ (quarvel.rows, and the frames and CSV of
quarvel.dask) against the rows of quarvel-json's own objects, parsed: the same frame for every
example and corpus file, each cut at the sizes where its header's fields end, files built byte
by byte for the header's quirks, names that are not UTF-8, files that cannot be opened, with
and without verify and summary."""
import json
import os

import pandas
import pandas.testing
import pytest

import quarvel
from conftest import CORPUS, EXAMPLES, gif_files, program_lines
from quarvel import _flat

OPTIONS = [(False, False), (True, False), (False, True), (True, True)]


def reference(quarvel_json, names, verify, summary, cwd=None):
    """The frame of quarvel-json's objects for `names`, the rows read out of each object."""
    flags = (["--verify"] if verify else []) + (["--summary"] if summary else [])
    lines, _ = program_lines(quarvel_json, names, *flags, cwd=cwd)
    return _flat.frame_of([json.loads(line) for line in lines])


def made(names, verify, summary):
    encoded = [os.fsencode(name) for name in names]
    return _flat.rows_of_paths(encoded, encoded, verify, summary)


# A header, a logical screen of 3 x 5 with a global table of 2 colours, and a 1 x 1 image of
# it: the bytes that each cut below ends in.
SCREEN = (b"GIF89a" + bytes([3, 0, 5, 0])  # version; width 3, height 5
          + bytes([0x80, 0, 0])           # a global table of 2 entries, background 0, aspect
          + bytes([0, 0, 0, 255, 255, 255]))
IMAGE = (b"," + bytes([0, 0, 0, 0, 1, 0, 1, 0, 0])  # at 0, 0; 1 x 1; no local table
         + bytes([2, 2, 0x4C, 0x01, 0]) + b";")      # code size 2, one sub-block, the end


def built_files(directory):
    """Files made byte by byte: each cut of the screen descriptor and its table (whose fields
    the object makes null one by one, and whose status is 3 while the table is cut), versions
    that are not UTF-8 or cut, a file that is no GIF, an empty one."""
    files = {f"cut-{size}.gif": (SCREEN + IMAGE)[:size] for size in range(1, 22)}
    files.update({
        "whole.gif": SCREEN + IMAGE,
        "version-not-utf8.gif": b"GIF\xe2\x82a" + SCREEN[6:] + IMAGE,
        "version-with-nul.gif": b"GIF8\x00a" + SCREEN[6:] + IMAGE,
        "no-table.gif": SCREEN[:10] + bytes([0, 0, 0]) + IMAGE,
        "not-a-gif.gif": b"PNG and so on",
        "empty.gif": b"",
    })
    names = []
    for name, data in files.items():
        (directory / name).write_bytes(data)
        names.append(str(directory / name))
    return names


def cut_copies(directory, files):
    """Each file cut at the sizes where its header's fields and its table end, and midway."""
    names = []
    for path in files:
        data = path.read_bytes()
        for size in sorted({6, 7, 8, 9, 10, 11, 12, 13, 14, 800, len(data) // 2, len(data) - 1}):
            if 0 < size < len(data):
                cut = directory / f"{path.name}.{size}"
                cut.write_bytes(data[:size])
                names.append(str(cut))
    return names


@pytest.mark.parametrize("verify, summary", OPTIONS,
                         ids=[f"verify={v} summary={s}" for v, s in OPTIONS])
def test_rows_from_the_facts_are_the_rows_of_the_objects(quarvel_json, tmp_path, verify, summary):
    names = [str(path) for path in gif_files()]
    names += built_files(tmp_path)
    names += cut_copies(tmp_path, sorted(EXAMPLES.glob("*.gif")) + gif_files()[5:25])
    names.append(str(tmp_path / "missing.gif"))
    if CORPUS.is_dir():
        assert len(names) > 400
    pandas.testing.assert_frame_equal(made(names, verify, summary),
                                      reference(quarvel_json, names, verify, summary))


def test_names_that_are_not_utf8_are_written_as_the_objects_write_them(quarvel_json, tmp_path):
    data = (EXAMPLES / "still.gif").read_bytes()
    names = []
    for raw in [b"\xff.gif", b"\xe2\x82.gif", b"a\xed\xa0\x80b.gif", b"\xf4\x90\x80\x80.gif",
                b"\xc3\xa9t\xc3\xa9.gif"]:
        try:
            (tmp_path / os.fsdecode(raw)).write_bytes(data)
        except OSError:
            pytest.skip("this file system takes no such names")
        names.append(os.fsdecode(raw))
    expected = reference(quarvel_json, names, False, False, cwd=tmp_path)
    # Opened by their whole paths, named as the reference was given them.
    frame = _flat.rows_of_paths([os.fsencode(tmp_path / name) for name in names],
                                [os.fsencode(name) for name in names])
    pandas.testing.assert_frame_equal(frame, expected)
    assert frame["path_bytes"].tolist()[:4] == [b"\xff.gif", b"\xe2\x82.gif",
                                                b"a\xed\xa0\x80b.gif", b"\xf4\x90\x80\x80.gif"]
    assert frame["path_bytes"].tolist()[4] is None


def test_what_the_walk_could_not_read_gets_its_words():
    names = [os.fsencode(EXAMPLES / "still.gif"), b"/a/dir", b"with\0nul.gif"]
    frame = _flat.rows_of_paths(names, names, unreadable=[(1, "Permission denied")])
    assert frame["error"].tolist()[1:] == ["Permission denied", "Invalid argument"]
    assert frame["status"].tolist() == [0, 6, 6]
    assert frame["bytes"].isna().tolist() == [False, True, True]


def every_name(tmp_path):
    names = [str(path) for path in gif_files()] + built_files(tmp_path)
    names += cut_copies(tmp_path, sorted(EXAMPLES.glob("*.gif")) + gif_files()[5:15])
    return names + [str(tmp_path / "missing.gif")]


@pytest.mark.parametrize("jobs", [1, 3])
def test_quarvel_rows_is_the_frame_of_the_objects_in_order(quarvel_json, tmp_path, jobs):
    names = every_name(tmp_path)
    for verify in (False, True):
        frame = quarvel.rows(iter(names), jobs=jobs, verify=verify)
        pandas.testing.assert_frame_equal(frame, reference(quarvel_json, names, verify, False))
    empty = quarvel.rows([])
    assert list(empty.columns) == _flat.NAMES and len(empty) == 0
    assert empty.dtypes.to_dict() == frame.dtypes.to_dict()


@pytest.mark.parametrize("call, raised", [
    (lambda: quarvel.rows("one.gif"), TypeError),
    (lambda: quarvel.rows([EXAMPLES / "still.gif", 7]), TypeError),
    (lambda: quarvel.rows([], jobs=0), ValueError),
    (lambda: quarvel.rows([], jobs=1.5), ValueError),
])
def test_quarvel_rows_refuses_what_is_no_list_of_paths(call, raised):
    with pytest.raises(raised):
        call()


@pytest.mark.parametrize("verify, summary", OPTIONS,
                         ids=[f"verify={v} summary={s}" for v, s in OPTIONS])
def test_the_csv_of_rows_is_the_csv_of_the_objects(quarvel_json, tmp_path, verify, summary):
    names = every_name(tmp_path)
    flags = (["--verify"] if verify else []) + (["--summary"] if summary else [])
    lines, status = program_lines(quarvel_json, names, *flags)
    frame = made(names, verify, summary)
    assert _flat.csv_of_frame(frame) == _flat.csv_rows([json.loads(line) for line in lines])
    assert _flat.run_status(frame) == status == 6


@pytest.mark.parametrize("verify, summary", OPTIONS,
                         ids=[f"verify={v} summary={s}" for v, s in OPTIONS])
def test_to_dataframe_of_local_files_takes_rows_from_the_facts(quarvel_json, tmp_path, verify,
                                                              summary):
    import quarvel.dask

    names = every_name(tmp_path)
    bag = quarvel.dask.read_gifs(names, files_per_partition=37, verify=verify, summary=summary)
    assert bag.quarvel_names is not None
    straight = quarvel.dask.to_dataframe(bag).compute(scheduler="sync")
    # A bag made from it is read object by object, the route of any other bag.
    read = bag.filter(lambda facts: True)
    assert getattr(read, "quarvel_names", None) is None
    parsed = quarvel.dask.to_dataframe(read).compute(scheduler="sync")
    pandas.testing.assert_frame_equal(straight, parsed)
    pandas.testing.assert_frame_equal(straight.reset_index(drop=True),
                                      reference(quarvel_json, names, verify, summary))


def test_bags_of_different_names_are_different_tasks(tmp_path):
    """The bag of a local list is named by its names: two lists computed together keep their
    own rows, and the same list makes the same bag."""
    import dask
    import quarvel.dask

    names = [str(path) for path in sorted(EXAMPLES.glob("*.gif"))]
    first = quarvel.dask.read_gifs(names[:2], files_per_partition=1)
    second = quarvel.dask.read_gifs(names[2:], files_per_partition=1)
    assert first.name != second.name
    assert quarvel.dask.read_gifs(names[:2], files_per_partition=1).name == first.name
    assert quarvel.dask.read_gifs(names[:2], files_per_partition=2).name != first.name
    frames = dask.compute(quarvel.dask.to_dataframe(first), quarvel.dask.to_dataframe(second),
                          scheduler="sync")
    assert [frame["path"].tolist() for frame in frames] == [names[:2], names[2:]]
