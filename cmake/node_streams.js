// Put before quarvel.js, the program for Node.js. Emscripten's NODERAWFS reads every file that
// the program opens at an explicit offset (pread), which a pipe or a FIFO refuses, so such a
// file read as empty. A file that is not a regular one is read where it stands instead.
Module['preRun'] = [function () {
  var open = FS.open;
  FS.open = function () {
    var stream = open.apply(this, arguments);
    if (stream.nfd !== undefined && !require('fs').fstatSync(stream.nfd).isFile()) {
      stream.seekable = false;
    }
    return stream;
  };
}];
