"""Traces many BMP files on a Dask cluster (``distributed``), as the tool's
folder form does (``bmptrace INPUTS... -o OUTPUT_DIR``): every input into
OUTPUT_DIR under its own file name, a file that fails does not stop the
others, and each file's outcome is returned.

The workers open the inputs and write the outputs themselves, so every
worker must see the files under the same paths as the caller (one machine,
or a shared file system); relative paths are made absolute first.

A cluster on this machine::

    from distributed import Client, LocalCluster
    with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster) as client:
        results = bmptrace.dask.trace_files(paths, "edges", client)

or one started by hand, ``dask scheduler`` and ``dask worker ADDRESS`` on
each machine, then ``trace_files(paths, "edges", "tcp://ADDRESS:8786")``.
"""
from __future__ import annotations

import dataclasses
import errno
import math
import os
from dataclasses import dataclass
from typing import TYPE_CHECKING, Iterable, List, Optional, Sequence, Tuple, Union

from ._errors import TraceError
from ._files import PathLike, trace

if TYPE_CHECKING:
    import distributed

__all__ = ["FileResult", "trace_files", "output_name", "WORKER_ENVIRONMENT"]


@dataclass(frozen=True)
class FileResult:
    """The outcome of one input: ``traced`` when its output was written;
    otherwise ``reason`` says why not, in the words the tool prints, and
    ``code`` is the library's status code (None when the batch itself refused
    the file: a file name taken by an earlier input, or a lost worker)."""

    input: str
    output: Optional[str]
    traced: bool
    reason: Optional[str] = None
    code: Optional[int] = None


def output_name(input_path: str) -> str:
    """The file name that the output of ``input_path`` gets in the output
    folder: the input's own file name (trailing separators ignored)."""
    separators = "/\\" if os.name == "nt" else "/"
    name = input_path
    while len(name) > 1 and name[-1] in separators:
        name = name[:-1]
    cut = max(name.rfind(separator) for separator in separators)
    return name[cut + 1:]


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def _trace_one(input_path: str, output_path: str, force: bool) -> FileResult:
    if _same_file(input_path, output_path):
        return FileResult(input_path, output_path, False, "would be replaced by its own trace, not traced")
    try:
        trace(input_path, output_path, overwrite=force)
    except TraceError as error:
        return FileResult(input_path, output_path, False, error.reason, error.code)
    except Exception as error:  # anything else fails this file alone
        return FileResult(input_path, output_path, False, f"{type(error).__name__}: {error}")
    return FileResult(input_path, output_path, True)


def _trace_chunk(pairs: Sequence[Tuple[str, str]], force: bool) -> List[FileResult]:
    """Runs on a worker: traces each pair, one after the other."""
    return [_trace_one(source, target, force) for source, target in pairs]


def _check_folder(folder: str) -> None:
    """Raises, as the tool refuses it, an output folder that cannot be used:
    NotADirectoryError when it is something else, an OSError when it does not
    exist and cannot be made (its parent must exist and take new entries)."""
    if os.path.exists(folder):
        if not os.path.isdir(folder):
            raise NotADirectoryError(errno.ENOTDIR, "not a folder", folder)
        return
    parent = os.path.dirname(folder)
    if not os.path.exists(parent):
        problem = errno.ENOENT
    elif not os.path.isdir(parent):
        problem = errno.ENOTDIR
    elif not os.access(parent, os.W_OK | os.X_OK):
        problem = errno.EACCES
    else:
        return
    raise OSError(problem, f"cannot create folder ({os.strerror(problem)})", folder)


def _make_folder(folder: str) -> None:
    try:
        os.mkdir(folder)
    except FileExistsError:
        pass  # made meanwhile; a write into something else fails and says so


def _plan(inputs: Iterable[PathLike], folder: str) -> List[Union[Tuple[str, str, str], FileResult]]:
    """For every input, either the paths of its trace (the input as given,
    the input made absolute, the output) or the result that refuses it, by the
    tool's rules: it must have a file name, and no earlier input the same."""
    claimed = {}
    plan: List[Union[Tuple[str, str, str], FileResult]] = []
    for given in inputs:
        shown = os.fsdecode(given)
        name = output_name(shown)
        if shown == "-":  # the tool's standard input
            plan.append(FileResult(shown, None, False, "has no file name to trace under, not traced"))
            continue
        if name in ("", ".", ".."):
            plan.append(FileResult(shown, None, False, "not a file name"))
            continue
        target = os.path.join(folder, name)
        if name in claimed:
            plan.append(FileResult(shown, target, False, f"same file name as {claimed[name]}, not traced"))
            continue
        claimed[name] = shown
        plan.append((shown, os.path.abspath(shown), target))
    return plan


def _client(client):
    """The client to use, and whether this call made it (and closes it)."""
    from distributed import Client, get_client

    if isinstance(client, Client):
        return client, False
    if isinstance(client, str):
        return Client(client), True
    if client is not None:
        raise TypeError(f"bmptrace.dask.trace_files: client must be a distributed.Client, an address or None, "
                        f"got {type(client).__name__}")
    try:
        return get_client(), False
    except ValueError:
        pass
    cluster = _local_cluster()
    made = Client(cluster)
    made._bmptrace_cluster = cluster  # closed with the client
    return made, True


# glibc's memory settings for worker processes that trace. Dask's nanny starts
# workers with MALLOC_TRIM_THRESHOLD_=65536, which also fixes the mmap
# threshold at 128 KiB: every large block of a trace is then mapped and
# faulted in afresh, and a worker traces at about half the speed of a plain
# process. The environment of the starting process overrides Dask's value.
WORKER_ENVIRONMENT = {"MALLOC_TRIM_THRESHOLD_": str(2**31), "MALLOC_MMAP_THRESHOLD_": str(2**25)}


def _local_cluster():
    """A LocalCluster of this machine's cores, one thread a worker process,
    started with WORKER_ENVIRONMENT unless the caller's environment sets
    those variables itself."""
    from distributed import LocalCluster

    saved = dict(os.environ)
    try:
        for name, value in WORKER_ENVIRONMENT.items():
            os.environ.setdefault(name, value)
        return LocalCluster(threads_per_worker=1, processes=True)
    finally:
        # The nanny leaves its variables in this process's environment too.
        os.environ.clear()
        os.environ.update(saved)


def _close(client) -> None:
    cluster = getattr(client, "_bmptrace_cluster", None)
    client.close()
    if cluster is not None:
        cluster.close()


def trace_files(
    inputs: Iterable[PathLike],
    output_dir: PathLike,
    client: Union["distributed.Client", str, None] = None,
    *,
    force: bool = False,
    files_per_task: Optional[int] = None,
) -> List[FileResult]:
    """Traces every BMP file of ``inputs`` into ``output_dir`` on a Dask
    cluster and returns one FileResult per input, in the order given.

    Each output is ``output_dir`` joined with the input's file name
    (``photos/cat.bmp`` -> ``output_dir/cat.bmp``), written by the library
    exactly as the ``bmptrace`` tool writes it: complete or not at all, and
    an existing output is kept (reason "the output exists", code
    24) unless ``force`` is true, the tool's ``-f``. A file that fails leaves
    its output untouched and does not stop the others. As with the tool, an
    input whose file name an earlier input already has, or whose trace would
    replace the input itself, is not traced (and reported). ``output_dir``
    must be a folder or a name that one can be made under (NotADirectoryError
    or OSError otherwise, before anything is traced); it is made once some
    input is to be traced.

    ``client`` is a ``distributed.Client``, a scheduler address
    ("tcp://host:8786"), or None for the current client, or a LocalCluster
    of this machine's cores made for this call. ``files_per_task`` groups
    files into tasks (default: about four tasks per worker thread, at most 64
    files each), to spend less on scheduling where files are small.
    """
    if files_per_task is not None and files_per_task < 1:
        raise ValueError(f"bmptrace.dask.trace_files: files_per_task must be 1 or more, got {files_per_task}")
    folder = os.path.abspath(os.fsdecode(output_dir))
    _check_folder(folder)
    plan = _plan(inputs, folder)
    pending = [(index, entry) for index, entry in enumerate(plan) if isinstance(entry, tuple)]
    if pending:
        _make_folder(folder)
        used, made = _client(client)
        try:
            for index, outcome in _run(used, pending, bool(force), files_per_task):
                plan[index] = outcome
        finally:
            if made:
                _close(used)
    return plan  # now a FileResult for every input


def _run(client, pending, force, files_per_task):
    """Traces the pending (index, (input as given, input, output)) entries in
    tasks of ``files_per_task`` files and yields (index, FileResult)."""
    if files_per_task is None:
        threads = max(1, sum(client.nthreads().values()))
        files_per_task = min(64, max(1, math.ceil(len(pending) / (4 * threads))))
    chunks = [pending[start:start + files_per_task] for start in range(0, len(pending), files_per_task)]
    futures = [client.submit(_trace_chunk, [(source, target) for _, (_, source, target) in chunk], force, pure=False)
               for chunk in chunks]
    for chunk, future in zip(chunks, futures):
        try:
            outcomes = future.result()
        except Exception as error:  # a worker lost, or the task refused: every file of the task fails
            outcomes = [FileResult(source, target, False, f"{type(error).__name__}: {error}")
                        for _, (_, source, target) in chunk]
        for (index, (shown, _, _)), outcome in zip(chunk, outcomes):
            yield index, dataclasses.replace(outcome, input=shown)
