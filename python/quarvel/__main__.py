"""python3 -m quarvel: quarvel-json itself, run in this interpreter by the package's own
extension, for where the package was installed and the program was not: the same options, the
same lines, the same messages and exit statuses."""
import os
import sys

from quarvel import _quarvel


def main(argv=None):
    arguments = sys.argv[1:] if argv is None else argv
    # The names as the program would get them: the bytes of the command line, which Python
    # decoded with the file system's encoding and surrogateescape.
    sys.stdout.flush()
    sys.stderr.flush()
    return _quarvel.json_command([os.fsencode(argument) for argument in arguments])


if __name__ == "__main__":
    sys.exit(main())
