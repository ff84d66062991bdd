%% hccx statistics: 

%% Number of hops = 4.

%% Multiplicity = 5.

% latex array 

\begin{table}[htbp]
\caption{Undesired hits maximum limits for HCtCXs with $N_h=4, m=5$}
\label{eqn:hccx_4_5_uh}
\begin{displaymath}
\begin{array}{c|}
code & 0 \\
\hline
\end{array}
\end{displaymath}
\end{table}

