"""Traces many BMP files on a Dask cluster (``distributed``), as the tool's
folder form does (``bmptrace INPUTS... -o OUTPUT_DIR``): every input into
OUTPUT_DIR under its own file name, a file that fails does not stop the
others, and each file's outcome is returned.

Inputs and the output folder are local paths or fsspec URLs (``ftp://``,
``sftp://``, ``s3://``, ``http(s)://`` for inputs, ...). Local paths are
opened by the workers themselves, so every worker must see them under the
same paths as the caller (one machine, or a shared file system); relative
paths are made absolute first. URLs are read and written by the workers
through fsspec, with ``storage_options``: a worker reads the input's bytes,
traces them in memory and writes the output complete or not at all.

A batch can be run again: a task that Dask runs a second time after a lost
worker, and that finds the output its first run wrote, reports the file
traced; the batch removes the temporary files its lost tasks left before it
returns; and ``skip_existing=True`` resumes a batch, reporting the outputs
that exist as ``skipped``.

A cluster on this machine::

    from distributed import Client, LocalCluster
    with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster) as client:
        results = bmptrace.dask.trace_files(paths, "edges", client)

or one started by hand, ``dask scheduler`` and ``dask worker ADDRESS`` on
each machine, then ``trace_files(paths, "edges", "tcp://ADDRESS:8786")``.
"""
from __future__ import annotations

import errno
import math
import os
import re
import secrets
import threading
import warnings
from dataclasses import dataclass, field, replace
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Sequence, Set, Tuple, Union

from ._errors import OVERWRITE_HINT, OutputExistsError, TraceError, reason_of, status_of
from ._files import PathLike, trace, trace_bytes
from ._status import Status
from ._tracer import DEFAULT_MAX_MEMORY, DEFAULT_MAX_PIXELS, limit_argument, threads_argument

try:
    import distributed
    ClientLike = Union[distributed.Client, str, None]
except ImportError:  # the module imports without Dask; trace_files needs it
    ClientLike = Union[Any, str, None]  # type: ignore[misc]

__all__ = ["FileResult", "trace_files", "trace_files_as_completed", "output_name", "WORKER_ENVIRONMENT"]

_CALLER = "bmptrace.dask.trace_files"
_EXISTS_REASON = f"{reason_of(Status.OUTPUT_EXISTS)} ({OVERWRITE_HINT}, skip_existing=True skips it)"
# The temporary file of an output NAME while it is written, the library's
# pattern and this module's: ".NAME.XXXXXXXX.tmp", 8 hexadecimal digits, NAME
# cut to its first 200 bytes.
_TEMPORARY = re.compile(r"\.(.+)\.[0-9a-f]{8}\.tmp")
_KEPT_NAME_BYTES = 200


@dataclass(frozen=True)
class FileResult:
    """The outcome of one input: ``traced`` when its output was written (or,
    for a task run again after a lost worker, found as its first run wrote
    it); ``skipped`` when ``skip_existing=True`` found the output there and
    left it alone; otherwise ``reason`` says why not, in the words the tool
    prints, and ``code`` is the library's status (a ``bmptrace.Status``; None
    when the batch itself refused the file: a file name taken by an earlier
    input, or a task lost)."""

    input: str
    output: Optional[str]
    traced: bool
    reason: Optional[str] = None
    code: Optional[Status] = None
    skipped: bool = False


@dataclass(frozen=True)
class _Settings:
    """What every task of a batch is told."""

    overwrite: bool
    skip_existing: bool
    threads: int
    max_pixels: int
    max_memory: int
    storage_options: Dict[str, Any] = field(default_factory=dict)
    batch: str = ""  # a name of the batch's own, for what workers keep from one file to the next


def output_name(input_path: str) -> str:
    """The file name that the output of ``input_path`` gets in the output
    folder: the input's own file name (trailing separators ignored)."""
    separators = "/\\" if os.name == "nt" else "/"
    name = input_path
    while len(name) > 1 and name[-1] in separators:
        name = name[:-1]
    cut = max(name.rfind(separator) for separator in separators)
    return name[cut + 1:]


def _is_url(path: str) -> bool:
    """Whether a path is a URL for fsspec (file:// URLs are local paths)."""
    scheme, found, _ = path.partition("://")
    return bool(found) and bool(re.fullmatch(r"[A-Za-z][A-Za-z0-9+.-]*", scheme)) and scheme.lower() != "file"


def _local(path: str) -> str:
    return path[len("file://"):] if path.lower().startswith("file://") else path


def _filesystem(url: str, settings: _Settings):
    """The fsspec file system of a URL, and the path in it."""
    import fsspec.core

    fs, path = fsspec.core.url_to_fs(url, **settings.storage_options)
    return fs, path


# A worker thread's file systems, for the files of one batch: some fsspec
# file systems (FTP) are made afresh for every URL, a connection each, and a
# connection may serve one thread only.
_worker = threading.local()


def _on_storage(url: str, settings: _Settings, operation: Callable[[Any, str], Any]) -> Any:
    """``operation(fs, path)`` on the file system of ``url`` (a URL or a
    local path) that this thread keeps for the batch; once more on a new one
    when it fails (a connection the server closed, a listing gone stale)."""
    kept = getattr(_worker, "filesystems", None)
    if kept is None or kept[0] != settings.batch:
        kept = _worker.filesystems = (settings.batch, {})
    filesystems = kept[1]
    scheme, _, rest = url.partition("://") if _is_url(url) else ("file", "", "")
    key = (scheme.lower(), rest.split("/", 1)[0])
    for attempt in (1, 2):
        if key not in filesystems or attempt == 2:
            filesystems[key] = _filesystem(url, settings)[0]
        fs = filesystems[key]
        path = fs._strip_protocol(url) if _is_url(url) else url
        try:
            return operation(fs, path)
        except TraceError:
            raise
        except Exception:
            if attempt == 2:
                raise


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def _failure(source: str, target: str, error: Exception) -> FileResult:
    return FileResult(source, target, False, f"{type(error).__name__}: {error}")


def _exists_result(source: str, target: str, fresh: bool, drawing: Callable[[], bytes], found: Callable[[], bytes],
                   settings: _Settings) -> FileResult:
    """The result for an output that exists where the task would write it.
    When it did not exist as the batch began and holds this input's drawing,
    it was written by this batch (the first run of a task run again after a
    lost worker): the file is traced."""
    if fresh:
        try:
            if found() == drawing():
                return FileResult(source, target, True)
        except (OSError, TraceError):
            pass
    if settings.skip_existing:
        return FileResult(source, target, False, skipped=True)
    return FileResult(source, target, False, _EXISTS_REASON, Status.OUTPUT_EXISTS)


def _limits(settings: _Settings) -> Dict[str, int]:
    return {"threads": settings.threads, "max_pixels": settings.max_pixels, "max_memory": settings.max_memory}


def _trace_local(source: str, target: str, fresh: bool, settings: _Settings) -> FileResult:
    """A local file into a local file, by the library, as the tool does."""
    if _same_file(source, target):
        return FileResult(source, target, False, "would be replaced by its own trace, not traced")
    try:
        trace(source, target, overwrite=settings.overwrite, **_limits(settings))
    except OutputExistsError:
        def drawing():
            with open(source, "rb") as stream:
                return trace_bytes(stream.read(), **_limits(settings))

        def found():
            with open(target, "rb") as stream:
                return stream.read()

        return _exists_result(source, target, fresh, drawing, found, settings)
    except TraceError as error:
        return FileResult(source, target, False, error.reason, error.code)
    return FileResult(source, target, True)


def _read(source: str, settings: _Settings) -> bytes:
    """The bytes of an input, local or a URL; TraceError for one that cannot
    be read, or that is larger than the memory limit lets a trace hold."""
    if _is_url(source):
        def read(fs, path):
            size = fs.size(path)
            if settings.max_memory and size is not None and size > settings.max_memory:
                raise TraceError(Status.MEMORY_LIMIT, f"{reason_of(Status.MEMORY_LIMIT)} (a file of {size} bytes)")
            return fs.cat_file(path)

        try:
            return _on_storage(source, settings, read)
        except FileNotFoundError:
            raise TraceError(Status.CANNOT_OPEN, f"{reason_of(Status.CANNOT_OPEN)} ({os.strerror(errno.ENOENT)})")
        except TraceError:
            raise
        except Exception as error:
            raise TraceError(Status.CANNOT_READ, f"{reason_of(Status.CANNOT_READ)} ({type(error).__name__}: {error})")
    try:
        if settings.max_memory and os.path.getsize(source) > settings.max_memory:
            raise TraceError(Status.MEMORY_LIMIT,
                             f"{reason_of(Status.MEMORY_LIMIT)} (a file of {os.path.getsize(source)} bytes)")
        with open(source, "rb") as stream:
            return stream.read()
    except OSError as error:
        raise TraceError(Status.CANNOT_OPEN, f"{reason_of(Status.CANNOT_OPEN)} ({os.strerror(error.errno or 0)})")


def _write(fs, path: str, data: bytes, overwrite: bool) -> None:
    """Writes ``data`` to ``path`` of an fsspec file system complete or not
    at all: into a temporary file beside it, which is then renamed."""
    folder, _, name = path.rpartition("/")
    temporary = f"{folder}/.{name.encode()[:_KEPT_NAME_BYTES].decode(errors='ignore')}.{secrets.token_hex(4)}.tmp"
    try:
        with fs.open(temporary, "wb") as stream:
            stream.write(data)
        try:
            fs.mv(temporary, path)
        except Exception:
            # A server that renames over no existing file: the old output goes
            # first, where it may be replaced.
            fs.invalidate_cache(folder)
            if not (overwrite and fs.exists(path)):
                raise
            fs.rm(path)
            fs.mv(temporary, path)
    except BaseException:
        try:
            fs.rm(temporary)
        except Exception:
            pass
        raise


def _trace_through_fsspec(source: str, target: str, fresh: bool, settings: _Settings) -> FileResult:
    """An input read as bytes (local or a URL), traced in memory, and its
    drawing written through fsspec (a URL, or a local folder)."""
    if source == target:
        return FileResult(source, target, False, "would be replaced by its own trace, not traced")
    try:
        drawing = trace_bytes(_read(source, settings), **_limits(settings))
    except TraceError as error:
        return FileResult(source, target, False, error.reason, error.code)

    def write(fs, path):
        # The output folder's listing afresh (the inputs' may stay cached).
        fs.invalidate_cache(path.rpartition("/")[0])
        if not settings.overwrite and fs.exists(path):
            return _exists_result(source, target, fresh, lambda: drawing, lambda: fs.cat_file(path), settings)
        _write(fs, path, drawing, settings.overwrite)
        return FileResult(source, target, True)

    try:
        return _on_storage(target, settings, write)
    except Exception as error:
        return FileResult(source, target, False, f"{reason_of(Status.CANNOT_WRITE)} ({type(error).__name__}: {error})",
                          Status.CANNOT_WRITE)


def _trace_one(source: str, target: str, fresh: bool, settings: _Settings) -> FileResult:
    try:
        if _is_url(source) or _is_url(target):
            return _trace_through_fsspec(source, target, fresh, settings)
        return _trace_local(source, target, fresh, settings)
    except Exception as error:  # anything else fails this file alone
        return _failure(source, target, error)


def _trace_chunk(entries: Sequence[Tuple[str, str, bool]], settings: _Settings) -> List[FileResult]:
    """Runs on a worker: traces each (input, output, output absent as the
    batch began) entry, one after the other."""
    return [_trace_one(source, target, fresh, settings) for source, target, fresh in entries]


class _Folder:
    """The output folder: a local one, or one of an fsspec file system."""

    def __init__(self, given: PathLike, settings: _Settings) -> None:
        text = os.fsdecode(given)
        self.url = _is_url(text)
        if self.url:
            self.fs, self.path = _filesystem(text, settings)
            self.shown = text.rstrip("/")
        else:
            self.fs = None
            self.path = self.shown = os.path.abspath(_local(text))

    def join(self, name: str) -> str:
        return f"{self.shown}/{name}" if self.url else os.path.join(self.path, name)

    def check(self) -> None:
        """Raises, as the tool refuses it, a folder that cannot be used:
        NotADirectoryError when it is something else, an OSError when it does
        not exist and cannot be made (its parent must exist and take new
        entries)."""
        if self.url:
            if self.fs.isfile(self.path):
                raise NotADirectoryError(errno.ENOTDIR, "not a folder", self.shown)
            return
        folder = self.path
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

    def make(self) -> None:
        if self.url:
            self.fs.makedirs(self.path, exist_ok=True)
            return
        try:
            os.mkdir(self.path)
        except FileExistsError:
            pass  # made meanwhile; a write into something else fails and says so

    def names(self) -> Set[str]:
        """The names in the folder now; none when it does not exist."""
        if self.url:
            self.fs.invalidate_cache()
            try:
                return {entry.rstrip("/").rsplit("/", 1)[-1] for entry in self.fs.ls(self.path, detail=False)}
            except (FileNotFoundError, NotADirectoryError):
                return set()
        try:
            return set(os.listdir(self.path))
        except (FileNotFoundError, NotADirectoryError):
            return set()

    def remove(self, name: str) -> None:
        try:
            if self.url:
                self.fs.rm(f"{self.path.rstrip('/')}/{name}")
            else:
                os.unlink(os.path.join(self.path, name))
        except (FileNotFoundError, OSError):
            pass


def _temporaries(names: Iterable[str], outputs: Set[str]) -> Set[str]:
    """The names among ``names`` that are temporary files of the outputs
    named ``outputs``."""
    found = set()
    kept = {output.encode()[:_KEPT_NAME_BYTES].decode(errors="ignore") for output in outputs}
    for name in names:
        match = _TEMPORARY.fullmatch(name)
        if match is not None and match.group(1) in kept:
            found.add(name)
    return found


def _plan(inputs: Iterable[PathLike], folder: _Folder) -> List[Union[Tuple[str, str, str], FileResult]]:
    """For every input, either the paths of its trace (the input as given,
    the input to open, the output) or the result that refuses it, by the
    tool's rules: it must have a file name, and no earlier input the same."""
    claimed: Dict[str, str] = {}
    plan: List[Union[Tuple[str, str, str], FileResult]] = []
    for given in inputs:
        shown = os.fsdecode(given)
        url = _is_url(shown)
        name = output_name(shown.split("?", 1)[0] if url else shown)
        if shown == "-":  # the tool's standard input
            plan.append(FileResult(shown, None, False, "has no file name to trace under, not traced"))
            continue
        if name in ("", ".", ".."):
            plan.append(FileResult(shown, None, False, "not a file name"))
            continue
        target = folder.join(name)
        if name in claimed:
            plan.append(FileResult(shown, target, False, f"same file name as {claimed[name]}, not traced"))
            continue
        claimed[name] = shown
        plan.append((shown, shown if url else os.path.abspath(_local(shown)), target))
    return plan


def _client(client):
    """The client to use, and whether this call made it (and closes it)."""
    from distributed import Client, get_client

    if isinstance(client, Client):
        return client, False
    if isinstance(client, str):
        return Client(client), True
    if client is not None:
        raise TypeError(f"{_CALLER}: client must be a distributed.Client, an address or None, "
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


def _settings(overwrite, skip_existing, force, threads, max_pixels, max_memory, storage_options) -> _Settings:
    if force is not None:
        warnings.warn("trace_files(force=...) is now overwrite=...", DeprecationWarning, stacklevel=4)
        overwrite = bool(force)
    if overwrite and skip_existing:
        raise ValueError(f"{_CALLER}: overwrite=True and skip_existing=True exclude each other")
    if threads != 0:
        threads_argument(threads, _CALLER)  # checked here; 0 is one per processor of each worker
    elif not isinstance(threads, int):
        raise TypeError(f"{_CALLER}: threads must be an int, got {type(threads).__name__}")
    if storage_options is not None and not isinstance(storage_options, dict):
        raise TypeError(f"{_CALLER}: storage_options must be a dict, got {type(storage_options).__name__}")
    return _Settings(bool(overwrite), bool(skip_existing), int(threads),
                     limit_argument(max_pixels, "max_pixels", _CALLER),
                     limit_argument(max_memory, "max_memory", _CALLER), dict(storage_options or {}),
                     secrets.token_hex(8))


def _batch(inputs, output_dir, client, settings: _Settings, files_per_task: Optional[int],
           on_submit: Optional[Callable[[list], None]] = None) -> Iterator[Tuple[int, FileResult]]:
    """Traces the batch and yields (index of the input, its FileResult) as
    each is known: the batch's own refusals first, then the traced files as
    their tasks complete."""
    if files_per_task is not None and files_per_task < 1:
        raise ValueError(f"{_CALLER}: files_per_task must be 1 or more, got {files_per_task}")
    folder = _Folder(output_dir, settings)
    folder.check()
    plan = _plan(inputs, folder)
    # What the folder holds as the batch begins: outputs there already are
    # not this batch's, nor are temporary files there already.
    before = folder.names() if any(isinstance(entry, tuple) for entry in plan) else set()
    pending = []
    for index, entry in enumerate(plan):
        if isinstance(entry, FileResult):
            yield index, entry
            continue
        shown, source, target = entry
        name = output_name(target)
        if settings.skip_existing and name in before:
            yield index, FileResult(shown, target, False, skipped=True)
            continue
        pending.append((index, shown, source, target, name not in before))
    if not pending:
        return
    folder.make()
    used, made = _client(client)
    futures: list = []
    try:
        if files_per_task is None:
            threads = max(1, sum(used.nthreads().values()))
            files_per_task = min(64, max(1, math.ceil(len(pending) / (4 * threads))))
        chunks = [pending[start:start + files_per_task] for start in range(0, len(pending), files_per_task)]
        by_key = {}
        for chunk in chunks:
            future = used.submit(_trace_chunk, [(source, target, fresh) for _, _, source, target, fresh in chunk],
                                 settings, pure=False)
            futures.append(future)
            by_key[future.key] = chunk
        if on_submit is not None:
            on_submit(futures)
        from distributed import as_completed

        for future in as_completed(futures):
            chunk = by_key[future.key]
            try:
                outcomes = future.result()
            except Exception as error:  # a task lost (KilledWorker) or refused: its files fail
                outcomes = [_failure(source, target, error) for _, _, source, target, _ in chunk]
            future.release()
            for (index, shown, _, _, _), outcome in zip(chunk, outcomes):
                yield index, replace(outcome, input=shown, code=status_of(outcome.code)
                                     if outcome.code is not None else None)
    finally:
        unfinished = [future for future in futures if not future.done()]
        if unfinished:
            used.cancel(unfinished)
        try:
            # Every task is over: a temporary file of the batch's outputs that
            # was not there as it began is left by a task whose worker was
            # lost, and goes.
            outputs = {output_name(target) for _, _, _, target, _ in pending}
            for name in _temporaries(folder.names() - before, outputs):
                folder.remove(name)
        finally:
            if made:
                _close(used)


def trace_files(
    inputs: Iterable[PathLike],
    output_dir: PathLike,
    client: ClientLike = None,
    *,
    overwrite: bool = False,
    skip_existing: bool = False,
    threads: int = 1,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    max_memory: int = DEFAULT_MAX_MEMORY,
    storage_options: Optional[Dict[str, Any]] = None,
    progress: Union[bool, Callable[[FileResult], Any], None] = None,
    files_per_task: Optional[int] = None,
    force: Optional[bool] = None,
) -> List[FileResult]:
    """Traces every BMP file of ``inputs`` into ``output_dir`` on a Dask
    cluster and returns one FileResult per input, in the order given.

    Each output is ``output_dir`` joined with the input's file name
    (``photos/cat.bmp`` -> ``output_dir/cat.bmp``), the bytes the ``bmptrace``
    tool writes, complete or not at all. Inputs and ``output_dir`` are local
    paths or fsspec URLs (``ftp://host/photos/cat.bmp``), opened with
    ``storage_options`` (fsspec's arguments: ``{"username": ..., "password":
    ...}``); a worker reads a URL's bytes, traces them in memory and writes
    the output into a temporary file that it renames into place.

    An existing output is kept, as the tool and ``trace`` keep it, and
    reported (``Status.OUTPUT_EXISTS``), unless ``overwrite=True`` replaces
    it; with ``skip_existing=True`` the outputs that exist as the batch
    begins are not touched and reported ``skipped``, which resumes a batch
    that stopped. A task that Dask runs again after a lost worker and that
    finds the output its first run wrote (absent as the batch began, and the
    input's drawing) reports it traced. Before the call returns it removes
    the temporary files its lost tasks left in ``output_dir``.

    A file that fails leaves its output untouched and does not stop the
    others. As with the tool, an input whose file name an earlier input
    already has, or whose trace would replace the input itself, is not
    traced (and reported). ``output_dir`` must be a folder or a name that one
    can be made under (NotADirectoryError or OSError otherwise, before
    anything is traced); it is made once some input is to be traced.

    ``threads`` (0: one per processor of the worker), ``max_pixels`` and
    ``max_memory`` (0: no limit) are those of each trace, as for
    ``bmptrace.trace``. ``progress`` is a function called with each
    FileResult as it is known, or True for distributed's progress bar (in a
    terminal or a notebook); ``trace_files_as_completed`` gives the results
    as an iterator instead. ``client`` is a ``distributed.Client``, a
    scheduler address ("tcp://host:8786"), or None for the current client, or
    a LocalCluster of this machine's cores made for this call.
    ``files_per_task`` groups files into tasks (default: about four tasks per
    worker thread, at most 64 files each), to spend less on scheduling where
    files are small. ``force`` is the former name of ``overwrite``.
    """
    settings = _settings(overwrite, skip_existing, force, threads, max_pixels, max_memory, storage_options)
    if progress is not None and progress is not True and progress is not False and not callable(progress):
        raise TypeError(f"{_CALLER}: progress must be a function, True or None, got {type(progress).__name__}")
    on_submit = None
    if progress is True:
        def on_submit(futures):
            from distributed import progress as progress_bar

            progress_bar(futures)
    inputs = list(inputs)
    results: List[Optional[FileResult]] = [None] * len(inputs)
    for index, result in _batch(inputs, output_dir, client, settings, files_per_task, on_submit):
        results[index] = result
        if callable(progress):
            progress(result)
    return results  # type: ignore[return-value]  # a FileResult for every input


def trace_files_as_completed(
    inputs: Iterable[PathLike],
    output_dir: PathLike,
    client: ClientLike = None,
    *,
    overwrite: bool = False,
    skip_existing: bool = False,
    threads: int = 1,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    max_memory: int = DEFAULT_MAX_MEMORY,
    storage_options: Optional[Dict[str, Any]] = None,
    files_per_task: Optional[int] = None,
) -> Iterator[FileResult]:
    """As ``trace_files``, an iterator of the FileResults as each is known:
    those the batch refuses or skips first, then each file as its task
    completes. Stopping early cancels the tasks not yet run."""
    settings = _settings(overwrite, skip_existing, None, threads, max_pixels, max_memory, storage_options)
    return (result for _, result in _batch(list(inputs), output_dir, client, settings, files_per_task))
