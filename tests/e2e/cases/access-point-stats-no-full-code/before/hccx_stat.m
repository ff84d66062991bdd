%% the table of an earlier run
