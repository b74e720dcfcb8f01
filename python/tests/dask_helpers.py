# A worker plugin for the batch tests: the worker that starts executing the
# chosen task exits on the spot, once (a marker file remembers it), as a
# machine that fails mid-run would. Pickled by value onto the workers.
import os

from distributed.diagnostics.plugin import WorkerPlugin


class DieOnce(WorkerPlugin):
    def __init__(self, key_suffix, marker):
        self.key_suffix = key_suffix
        self.marker = marker

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and str(key).endswith(self.key_suffix) and not os.path.exists(self.marker):
            with open(self.marker, "w") as f:
                f.write(str(os.getpid()))
            os._exit(1)
