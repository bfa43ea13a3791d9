# SPDX-License-Identifier: Apache-2.0
# Called by bench/run-load-bench.sh with -e "dir='...'; libraries=N": draws
# dir/load.png from the .dat files of bench/load/load_bench.py, one panel a
# figure, a group of bars a JDK and case, a bar a library's median, its
# whisker the quartiles over rounds. It can be run again on those files.
set terminal pngcairo size 1400,900 noenhanced font ",10"
set output dir."/load.png"
set datafile separator "\t"
set datafile missing "nan"
set style data histogram
set style histogram errorbars gap 1.5 lw 1
set style fill solid 0.75 border -1
set grid ytics
set yrange [0:*]
set xtics rotate by -20 offset -1,0
set key outside top center horizontal
set multiplot layout 2,2

set title "Load cost: wall time, with the call minus without it (median, quartiles)"
set ylabel "ms"
plot for [i=0:libraries-1] dir."/load-cost.dat" using 2+3*i:3+3*i:4+3*i:xtic(1) title columnheader(2+3*i)

set title "CPU time added, all the process's threads"
set ylabel "ms"
plot for [i=0:libraries-1] dir."/cpu.dat" using 2+3*i:3+3*i:4+3*i:xtic(1) title columnheader(2+3*i)

set title "Classes loaded by the call"
set ylabel "classes"
plot for [i=0:libraries-1] dir."/classes.dat" using 2+3*i:3+3*i:4+3*i:xtic(1) title columnheader(2+3*i)

set title "Resident memory added (peak, VmHWM)"
set ylabel "MB"
plot for [i=0:libraries-1] dir."/rss.dat" using 2+3*i:3+3*i:4+3*i:xtic(1) title columnheader(2+3*i)

unset multiplot
