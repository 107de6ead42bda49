// The slices of the input, handed to the scan by whatever the JavaScript side reads (core.cjs):
// `Module.read_slice(heap, into, capacity)` fills the module's memory and returns how many bytes
// it put there. A read that throws an error of the system's (with a `code` such as EIO) ends
// the input with that errno value, as a failed read of a file ends the native scan.
mergeInto(LibraryManager.library, {
  quarvel_node_read__deps: ['$ERRNO_CODES'],
  quarvel_node_read: function (into, capacity, error) {
    var got = 0;
    try {
      while (got < capacity) {
        var step = Module.read_slice(HEAPU8, into + got, capacity - got);
        if (step === 0) break;
        got += step;
      }
    } catch (thrown) {
      var code = thrown && typeof thrown.code === 'string' ? ERRNO_CODES[thrown.code] : undefined;
      if (code === undefined) throw thrown;
      HEAP32[error >> 2] = code;
    }
    return got;
  },
});
