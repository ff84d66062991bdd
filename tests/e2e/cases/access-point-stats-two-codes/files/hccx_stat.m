%% hccx statistics: 

%% Number of hops = 10.

%% Multiplicity = 5.

% latex array 

\begin{table}[htbp]
\caption{Undesired hits maximum limits for HCtCXs with $N_h=10, m=5$}
\label{eqn:hccx_10_5_uh}
\begin{displaymath}
\begin{array}{c||c|c}
code & 1 & 2 \\
\hline
\hline
1 & 9 & 9\\
\hline
2 & 9 & 9\\
\end{array}
\end{displaymath}
\end{table}

