// No test() call: the whole script is one test.
print('plain');
