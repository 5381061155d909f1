// Tests for kova_discover_script_tests: titles with characters that mean something in a regular
// expression, one title that starts another, a failure, a snapshot and a skipped test.
test('holds [1] (a+b)? ^$ {2} | x.y * \\ /', function () {});
test('fails', function () { throw new Error('the part is bent'); });
test('records', function () { snapshot.value('shape', {faces: 6}); });
test('records twice', function () {});
test.skip('waits for a fix', function () { throw new Error('not run'); });
