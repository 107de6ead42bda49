"""The npm package in one Node.js process over the collection of 20,000 GIFs, scanMany with 1
job and with as many as this process may use processors, against sharp(file).metadata() at the
same concurrency (sharp 0.34, libvips inside, the peer people use in Node for the pages, loop
and delays of a GIF); and what each read of those where both read the file."""
import json
import shutil
import subprocess
import sys

import make_inputs
from harness import HEADING, ROOT, compare, row

# At least five times sharp's files a second: a fifth of its time over the same files.
NODE_TARGET = 0.2
SCRIPT = ROOT / "bench" / "node" / "collection.mjs"


def install(work, tarball):
    """sharp at the version bench/node/package-lock.json pins, from the npm registry, and the
    package from its .tgz, into `work`: the bench's own folder, never the package's."""
    work.mkdir(parents=True, exist_ok=True)
    for name in ("package.json", "package-lock.json"):
        shutil.copy(ROOT / "bench" / "node" / name, work / name)
    quiet = ["--no-audit", "--no-fund", "--loglevel=error"]
    subprocess.run(["npm", "ci", *quiet], cwd=work, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["npm", "install", "--offline", "--no-save", *quiet, str(tarball.resolve())],
                   cwd=work, check=True, stdout=subprocess.DEVNULL)


def command(tool, jobs, listing, work, facts=None):
    return ["/usr/bin/env", f"UV_THREADPOOL_SIZE={jobs}", "node", str(SCRIPT), tool, str(jobs),
            str(listing), str(work), *([str(facts)] if facts else [])]


# What quarvel read in sharp's terms. Its `loop` is how many times the frames are played, as
# browsers play them (quarvel's `plays`: 1 without a loop count, N + 1 for N, and for ever,
# which sharp says with 0), and a frame that no Graphic Control applies to has 100 ms in its
# `delay` (collection.mjs gives such a frame's delay as null).
def in_sharp_terms(facts):
    plays = 1 if facts["loop"] is None else (0 if facts["loop"] == 0 else facts["loop"] + 1)
    return {"pages": facts["pages"], "loop": plays,
            "delays": [100 if delay is None else delay for delay in facts["delays"]]}


def agreement(inputs, listing, work, jobs):
    """Runs each tool once, keeping what it read of each file, and prints how often they agree
    where both read the file: as each gives its figures, and in sharp's terms."""
    read = {}
    for tool in ("quarvel", "sharp"):
        facts = inputs / f"node-{tool}.json"
        subprocess.run(command(tool, jobs, listing, work, facts), check=True)
        read[tool] = json.loads(facts.read_text())
    files = listing.read_text().splitlines()
    both = [i for i in range(len(files)) if read["quarvel"][i] and read["sharp"][i]]
    print(f"\nread (quarvel: status 0 and an image): quarvel "
          f"{sum(1 for f in read['quarvel'] if f)} of {len(files)} files, sharp "
          f"{sum(1 for f in read['sharp'] if f)}; both {len(both)}")
    print(f"{'fact':26}{'agree':>8}{'differ':>8}  first that differs (quarvel / sharp)")
    for terms, convert in (("as given", lambda facts: facts), ("in sharp's terms", in_sharp_terms)):
        for fact in ("pages", "loop", "delays"):
            differ = [i for i in both
                      if convert(read["quarvel"][i])[fact] != read["sharp"][i][fact]]
            names = sorted({files[i].rsplit("/", 1)[1].split("-", 1)[1] for i in differ})
            example = ""
            if differ:
                first = differ[0]
                shown = [json.dumps(facts[fact])[:40] for facts in
                         (convert(read["quarvel"][first]), read["sharp"][first])]
                example = f"{names[0][:48]}: {shown[0]} / {shown[1]}; {len(names)} distinct"
            print(f"{fact + ', ' + terms:26}{len(both) - len(differ):8}{len(differ):8}  "
                  f"{example}")


def run_node(inputs, tree, runs, jobs, tarball):
    """The two cases against sharp, then the table; whether both targets were met."""
    if shutil.which("node") is None or shutil.which("npm") is None:
        sys.exit("node and npm are needed (tools/install_deps.sh \"node nodejs\" \"npm npm\")")
    if not tarball.is_file():
        sys.exit(f"no {tarball}: build it with cmake --workflow --preset wasm")
    work = inputs / "node"
    install(work, tarball)
    files = sorted(str(path) for path in tree.glob("*/*"))
    listing = inputs / "node-files.txt"
    listing.write_text("".join(f"{name}\n" for name in files))
    print(f"\nthe npm package ({tarball.name}) in one Node.js process over the collection of "
          f"{len(files)} files, scanMany({{jobs}}); floor: sharp(file).metadata(), as many at "
          f"once (and UV_THREADPOOL_SIZE), sharp {sharp_version(work)}")
    print(HEADING)
    all_met = True
    for count in sorted({1, jobs}):
        result = compare(command("quarvel", count, listing, work),
                         command("sharp", count, listing, work), runs,
                         warmup=max(1, runs // 10))
        all_met = all_met and result.ratio <= NODE_TARGET
        row(f"{count} job{'s' if count > 1 else ''}", result, "sharp", NODE_TARGET)
        print(f"{'':12}files a second: quarvel {len(files) / result.tool[0]:,.0f}, "
              f"sharp {len(files) / result.floor[0]:,.0f}", flush=True)
    agreement(inputs, listing, work, jobs)
    return all_met


def sharp_version(work):
    manifest = work / "node_modules" / "sharp" / "package.json"
    return json.loads(manifest.read_text())["version"]


def packed(build=ROOT / "build" / "wasm"):
    """The package that the wasm preset's build packed, the newest when there are several."""
    tarballs = sorted(build.glob("quarvel-*.tgz"), key=lambda path: path.stat().st_mtime)
    return tarballs[-1] if tarballs else build / "quarvel-VERSION.tgz"


def collection_tree(inputs):
    """The collection of 20,000 files, as the collection suite makes it."""
    tree = inputs / "collection"
    print(f"making a collection of {make_inputs.COLLECTION_FILES} files in {tree} ...", flush=True)
    make_inputs.write_collection(tree, make_inputs.collection_sources(ROOT))
    return tree
