"""Many files through Dask, on the local scheduler and on a cluster."""

import numpy as np
import pytest

import vexo

dd = pytest.importorskip("dask.dataframe")
from conftest import DATA  # noqa: E402

FILES = [DATA / "f2000" / "full-2004.f2k", DATA / "io" / "v12-two-events.f2k", DATA / "f2000" / "full-1x2.f2k"]


def expected(columns=None):
    import pandas as pd
    return pd.concat([vexo.read_hits(p, columns=columns).to_pandas() for p in FILES], ignore_index=True)


def test_one_partition_per_file_on_the_local_scheduler():
    df = vexo.dask.read_hits(FILES)
    assert df.npartitions == len(FILES)
    assert list(df.columns) == list(vexo.read_hits(FILES[0]).dtype.names)
    got = df.compute().reset_index(drop=True)
    want = expected()
    assert (got.dtypes == want.dtypes).all()
    np.testing.assert_array_equal(got.to_numpy(), want.to_numpy())


def test_columns_and_errors_pass_through():
    df = vexo.dask.read_hits(FILES, columns=["event", "t"])
    np.testing.assert_array_equal(df.compute().to_numpy(), expected(["event", "t"]).to_numpy())
    with pytest.raises(vexo.EventNotRecognized):
        vexo.dask.read_hits([DATA / "f2000" / "truncated.f2k"]).compute()
    with pytest.raises(ValueError):
        vexo.dask.read_hits([])
    with pytest.raises(TypeError):
        vexo.dask.read_hits(str(FILES[0]))


def test_cluster_of_two_workers():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster, set_as_default=False) as client:
        df = vexo.dask.read_hits(FILES, client=client)
        got = client.compute(df).result().reset_index(drop=True)
        np.testing.assert_array_equal(got.to_numpy(), expected().to_numpy())
        # The partitions were read by the workers, not here.
        held = client.has_what()
        assert len(held) == 2 and sum(len(k) for k in held.values()) >= len(FILES)
