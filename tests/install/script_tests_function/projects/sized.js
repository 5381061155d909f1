// Tests for kova_discover_script_tests of a config file's projects: each project's own test,
// drawn at the project's size.
test('draws', function () { snapshot.image('front'); });
