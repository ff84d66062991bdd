%% hccx statistics: 

%% Number of hops = 4.

%% Multiplicity = 4.

% latex array 

\begin{table}[htbp]
\caption{Undesired hits maximum limits for HCtCXs with $N_h=4, m=4$}
\label{eqn:hccx_4_4_uh}
\begin{displaymath}
\begin{array}{c||c}
code & 1 \\
\hline
\hline
1 & 5\\
\end{array}
\end{displaymath}
\end{table}

