import os
from typing import Any, Sequence, Union

import dask.bag
import dask.dataframe

DEFAULT_FILES_PER_PARTITION: int
COLUMNS: list[tuple[str, str]]

def read_gifs(urlpath_or_paths: Union[str, os.PathLike[str], Sequence[Union[str, os.PathLike[str]]]],
              files_per_partition: int = ..., storage_options: dict[str, Any] | None = ...,
              *, colors: bool = ..., summary: bool = ...,
              verify: bool = ...) -> dask.bag.Bag: ...
def to_dataframe(bag: dask.bag.Bag) -> dask.dataframe.DataFrame: ...
