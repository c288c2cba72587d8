import pytest


@pytest.fixture(scope="session", autouse=True)
def dask_directory(tmp_path_factory):
    """The Dask workers the tests start, by themselves or through
    pcb-reevaluate's local cluster, keep their spill and lock files in
    pytest's folder rather than the machine's temporary folder."""
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("DASK_TEMPORARY_DIRECTORY", str(tmp_path_factory.mktemp("dask")))
        yield


@pytest.fixture(autouse=True)
def work_dir(tmp_path, monkeypatch):
    """Each test runs in a folder of its own, which gets the library's log."""
    monkeypatch.chdir(tmp_path)
    return tmp_path
