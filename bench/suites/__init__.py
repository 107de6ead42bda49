"""The suites of bench/run, one a module: the console program, quarvel-json over the
collection, quarvel-json --verify, the peers, the read size and stop search sweeps, and
quarvel-dask."""
