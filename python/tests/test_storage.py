"""trace_files on storage the workers reach through fsspec: an FTP server on
127.0.0.1 (pyftpdlib, started and stopped here) with a user and password
given as storage_options; the outputs exact and complete, the reasons the
library's."""
import os
import shutil
import threading

import pytest

import bmptrace
from conftest import DATA

distributed = pytest.importorskip("distributed")
pytest.importorskip("fsspec")
pytest.importorskip("pyftpdlib")
import bmptrace.dask  # noqa: E402

PHOTOS = ["astronaut301x217-im-24.bmp", "astronaut301x217-im-8.bmp", "astronaut301x217-im-16-565-v5.bmp"]
REFUSED = DATA / "bmpsuite" / "b" / "badrle.bmp"
LOGIN = {"username": "tracer", "password": "s3cret"}


@pytest.fixture
def ftp_root(tmp_path):
    """The folder an FTP server on 127.0.0.1 serves to the user of LOGIN, and
    the server's URL; the server stops at the end."""
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import ThreadedFTPServer

    root = tmp_path / "ftp"
    (root / "photos").mkdir(parents=True)
    for name in PHOTOS:
        shutil.copyfile(DATA / "photos" / name, root / "photos" / name)
    shutil.copyfile(REFUSED, root / "photos" / REFUSED.name)
    authorizer = DummyAuthorizer()
    authorizer.add_user(LOGIN["username"], LOGIN["password"], str(root), perm="elradfmwMT")
    handler = type("Handler", (FTPHandler,), {"authorizer": authorizer})
    server = ThreadedFTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.1}, daemon=True)
    thread.start()
    try:
        yield root, f"ftp://127.0.0.1:{server.address[1]}"
    finally:
        server.close_all()
        thread.join(10)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as made:
        yield made


def expected(name):
    return (DATA / "expected" / "photos" / name).read_bytes()


def test_ftp_in_and_out(ftp_root, client, tmp_path):
    root, url = ftp_root
    inputs = [f"{url}/photos/{name}" for name in PHOTOS] + [f"{url}/photos/{REFUSED.name}", f"{url}/photos/none.bmp"]
    results = bmptrace.dask.trace_files(inputs, f"{url}/edges", client, storage_options=LOGIN, files_per_task=1)
    assert [(result.traced, result.code, result.reason) for result in results] == [(True, None, None)] * 3 + [
        (False, bmptrace.Status.UNSUPPORTED_COMPRESSION, "run-length encoded (RLE8) pictures are not supported"),
        (False, bmptrace.Status.CANNOT_OPEN, "cannot open (No such file or directory)"),
    ]
    assert [result.output for result in results[:3]] == [f"{url}/edges/{name}" for name in PHOTOS]
    for name in PHOTOS:
        assert (root / "edges" / name).read_bytes() == expected(name)
    assert sorted(os.listdir(root / "edges")) == sorted(PHOTOS)  # no temporary file, nothing of the failures

    # Again: kept and reported, skipped, replaced, as on local folders.
    (root / "edges" / PHOTOS[0]).write_bytes(b"an older drawing")
    again = bmptrace.dask.trace_files(inputs[:3], f"{url}/edges", client, storage_options=LOGIN)
    assert [result.code for result in again] == [bmptrace.Status.OUTPUT_EXISTS] * 3
    resumed = bmptrace.dask.trace_files(inputs[:3], f"{url}/edges", client, storage_options=LOGIN, skip_existing=True)
    assert [result.skipped for result in resumed] == [True] * 3
    assert (root / "edges" / PHOTOS[0]).read_bytes() == b"an older drawing"
    replaced = bmptrace.dask.trace_files(inputs[:3], f"{url}/edges", client, storage_options=LOGIN, overwrite=True)
    assert all(result.traced for result in replaced)
    assert (root / "edges" / PHOTOS[0]).read_bytes() == expected(PHOTOS[0])
    assert sorted(os.listdir(root / "edges")) == sorted(PHOTOS)

    # From the server into a local folder, and from local files to the server.
    local = bmptrace.dask.trace_files(inputs[:1], tmp_path / "local", client, storage_options=LOGIN)
    assert local[0].traced and (tmp_path / "local" / PHOTOS[0]).read_bytes() == expected(PHOTOS[0])
    up = bmptrace.dask.trace_files([DATA / "photos" / PHOTOS[1]], f"{url}/up", client, storage_options=LOGIN)
    assert up[0].traced and (root / "up" / PHOTOS[1]).read_bytes() == expected(PHOTOS[1])


def test_wrong_login_and_a_file_as_folder(ftp_root, client):
    root, url = ftp_root
    (root / "file").write_bytes(b"")
    with pytest.raises(NotADirectoryError):
        bmptrace.dask.trace_files([f"{url}/photos/{PHOTOS[0]}"], f"{url}/file", client, storage_options=LOGIN)
    with pytest.raises(Exception, match="530"):  # the server's "login incorrect", before anything is traced
        bmptrace.dask.trace_files([f"{url}/photos/{PHOTOS[0]}"], f"{url}/edges", client,
                                  storage_options={"username": "tracer", "password": "wrong"})
    assert not (root / "edges").exists()
