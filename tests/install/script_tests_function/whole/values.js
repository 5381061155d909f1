// kova_add_script_tests with ARGS: its results go where --output says.
snapshot.value('v', 1);
