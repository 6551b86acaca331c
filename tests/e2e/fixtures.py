"""Small fixture homes and hook payloads for the whole-app scenarios, written here in the
agents' public formats (the realistic home comes from korvane-sample-home)."""

import json
import sqlite3
import subprocess
import uuid
from datetime import datetime, timezone

CODEX_STATE = ".codex/state_5.sqlite"
CODEX_THREADS = (
    "CREATE TABLE threads(id TEXT PRIMARY KEY, rollout_path TEXT, title TEXT, name TEXT, "
    "cwd TEXT, git_branch TEXT, source TEXT, model TEXT, attached_thread_parent_id TEXT, "
    "archived INTEGER DEFAULT 0, updated_at INTEGER)")


def sample_home(bench):
    subprocess.run([str(bench.build / "korvane-sample-home"), str(bench.home)], check=True,
                   env=bench.env, stdout=subprocess.DEVNULL)


def codex_home(bench):
    """A home whose only agent is Codex, with an empty state database."""
    (bench.home / ".codex/sessions").mkdir(parents=True, exist_ok=True)
    with sqlite3.connect(bench.home / CODEX_STATE) as db:
        db.execute(CODEX_THREADS)


def _codex_line(kind, payload):
    stamp = datetime.now(timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")
    return json.dumps({"timestamp": stamp, "type": kind, "payload": payload},
                      separators=(",", ":")) + "\n"


def add_running_codex_thread(bench, title, cwd="/home/user/work/app"):
    """Writes a rollout log whose turn has started, then its row in the state database;
    returns the thread id."""
    thread = str(uuid.uuid4())
    day = datetime.now(timezone.utc).strftime("%Y/%m/%d")
    log = bench.home / f".codex/sessions/{day}/rollout-{thread}.jsonl"
    log.parent.mkdir(parents=True, exist_ok=True)
    log.write_text(
        _codex_line("session_meta", {"id": thread, "cwd": cwd, "originator": "codex_cli_rs",
                                     "cli_version": "0.46.0", "source": "cli"})
        + _codex_line("turn_context", {"cwd": cwd, "model": "gpt-5-codex"})
        + _codex_line("event_msg", {"type": "task_started", "turn_id": "t1",
                                    "model_context_window": 272000}))
    with sqlite3.connect(bench.home / CODEX_STATE) as db:
        db.execute("INSERT INTO threads(id, rollout_path, title, cwd, git_branch, source, model, "
                   "updated_at) VALUES(?, ?, ?, ?, 'main', 'cli', 'gpt-5-codex', ?)",
                   (thread, str(log), title, cwd, int(datetime.now().timestamp())))
    return thread


def permission_request(session=None, command="ls -la"):
    """A Claude Code PermissionRequest hook payload for a Bash command."""
    return {
        "session_id": session or str(uuid.uuid4()),
        "transcript_path": "/home/user/.claude/projects/-home-user-work-app/session.jsonl",
        "cwd": "/home/user/work/app",
        "hook_event_name": "PermissionRequest",
        "permission_mode": "default",
        "tool_name": "Bash",
        "tool_input": {"command": command, "description": "List the files"},
    }


def question(text, choices, session=None):
    """A Claude Code PreToolUse hook payload of an AskUserQuestion call."""
    return {
        "session_id": session or str(uuid.uuid4()),
        "transcript_path": "/home/user/.claude/projects/-home-user-work-app/session.jsonl",
        "cwd": "/home/user/work/app",
        "hook_event_name": "PreToolUse",
        "permission_mode": "default",
        "tool_name": "AskUserQuestion",
        "tool_use_id": "toolu_01",
        "tool_input": {"questions": [{"question": text, "header": "Вопрос", "multiSelect": False,
                                      "options": [{"label": c, "description": ""}
                                                  for c in choices]}]},
    }


# What `korvane hook claude --interactive` prints when the request was allowed.
ALLOW_REPLY = {"hookSpecificOutput": {"hookEventName": "PermissionRequest",
                                      "decision": {"behavior": "allow"}}}
