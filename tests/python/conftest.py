import pytest


@pytest.fixture(autouse=True)
def work_dir(tmp_path, monkeypatch):
    """Each test runs in a folder of its own, which gets the library's log and
    the Dask workers' spill and lock files of the local clusters it starts."""
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("DASK_TEMPORARY_DIRECTORY", str(tmp_path))
    return tmp_path
