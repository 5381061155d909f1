// A script for the listing only; nothing runs it.
