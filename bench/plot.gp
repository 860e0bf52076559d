# Time per problem and cost per residual against m, from quellan_bench --plot.
#   gnuplot -e "data='time_vs_m.dat'; out='time_vs_m.png'" bench/plot.gp
set terminal pngcairo size 1280,520 font "sans,11"
set output out
set datafile missing "nan"
set multiplot layout 1,2
set logscale xy
set format x "10^{%L}"
set format y "10^{%L}"
set grid
set key top left
set xlabel "rows m"
set ylabel "seconds per problem"
set title "Time per problem"
plot data using 1:2 with linespoints lw 2 pt 7 title "quellan", \
     data using 1:3 with linespoints lw 2 pt 5 title "scalar transcription", \
     data using 1:4 with linespoints lw 2 pt 9 title "Ipopt optimum", \
     data using 1:5 with linespoints lw 2 pt 11 title "DLT (SVD)"
unset format y
set format y "%g"
set ylabel "ns per residual evaluation"
set title "Cost per residual evaluation (descent)"
set yrange [0.3:20]
plot data using 1:6 with linespoints lw 2 pt 7 title "quellan", \
     data using 1:7 with linespoints lw 2 pt 5 title "scalar transcription", \
     data using 1:8 with linespoints lw 2 dt 2 pt 1 title "limit kernel (one pass)"
unset multiplot
