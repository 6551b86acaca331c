"""The scenario registry: each module registers its scenarios by name, in the order of
SCENARIOS (the CTest names are E2E.<name>)."""

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


from scenarios import selftest, tray, sessions, hooks, instance  # noqa: E402,F401
