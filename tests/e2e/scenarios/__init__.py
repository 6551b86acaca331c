"""The registry: each module registers its scenarios by name, in the order of SCENARIOS
(the CTest names are E2E.<name>, and scripts/e2e.sh without names runs them all), and its
figures in FIGURES (run only by name, from bench/)."""

SCENARIOS = {}
FIGURES = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


def figure(function):
    FIGURES[function.__name__] = function
    return function


from scenarios import selftest, tray, sessions, hooks, instance, hotkey, prompt, figures  # noqa: E402,F401
