! comment
1730 depth
foo
1

1.5 2.5
1
-3
dead.pmt
