namespace zid {}
