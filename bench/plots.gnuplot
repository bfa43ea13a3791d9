# Called by bench/run-bench.sh with -e "dir='...'; jdk='jdkNN'; columns=N".
set terminal pngcairo size 900,560 noenhanced font ",11"
set datafile separator "\t"
set grid
set key outside right top

set output dir."/cycles-".jdk.".png"
set title "Allocate + free cycle by size (".jdk.")"
set xlabel "buffer size, bytes"
set ylabel "ns per cycle (JMH score)"
set logscale xy
set xtics ("64 B" 64, "4 KiB" 4096, "64 KiB" 65536, "1 MiB" 1048576)
plot for [i=2:columns] dir."/cycles-".jdk.".dat" using 1:i with linespoints lw 2 pt 7 title columnheader(i)

set output dir."/outstanding-".jdk.".png"
set title "Cost with N blocks outstanding (".jdk.")"
set xlabel "blocks outstanding"
set ylabel "ns per call (JMH score)"
set xtics auto
set format x "%.0s%c"
plot dir."/outstanding-".jdk.".dat" using 1:2 with linespoints lw 2 pt 7 title "free of the newest block", \
     dir."/outstanding-".jdk.".dat" using 1:3 with linespoints lw 2 pt 5 title "bytesAllocated"
