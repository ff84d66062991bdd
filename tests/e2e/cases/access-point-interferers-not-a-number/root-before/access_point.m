% the channel of an earlier run
