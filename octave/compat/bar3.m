## -*- texinfo -*-
## @deftypefn  {} {} bar3 (@var{z})
## @deftypefnx {} {} bar3 (@var{z}, @var{width})
## @deftypefnx {} {@var{h} =} bar3 (@dots{})
## Three-dimensional bar chart of the matrix @var{z}: one box per element,
## element (i, j) standing above column tick j and row tick i, as tall as the
## element and coloured by its height.  @var{width} is the width of a box in
## tick units (default 0.8).  Returns one surface handle per column of
## @var{z}.
##
## A small stand-in for the function of the same name that Octave lacks; add
## its folder to the path only where @code{exist ("bar3")} is 0.
## @end deftypefn
function h = bar3 (z, width)
  if (nargin < 1 || nargin > 2 || ! isnumeric (z) || ndims (z) > 2)
    print_usage ();
  endif
  if (nargin < 2)
    width = 0.8;
  endif
  if (isvector (z) && rows (z) == 1)
    z = z(:);                  # a row vector stands in one column
  endif
  z = double (z);
  [nr, nc] = size (z);
  d = width / 2;
  ## A box is a surface of four rows (floor centre, floor rim, top rim, top
  ## centre) going once round its four corners; a row of NaN parts boxes.
  rimx = [-d, d, d, -d, -d];
  rimy = [-d, -d, d, d, -d];
  gap = nan (1, 5);

  ax = newplot ();
  held = ishold (ax);
  hold (ax, "on");
  hs = zeros (1, nc);
  for j = 1:nc
    X = Y = Z = C = zeros (0, 5);
    for i = 1:nr
      top = z(i, j);
      X = [X; j * ones(1, 5); j + rimx; j + rimx; j * ones(1, 5); gap];
      Y = [Y; i * ones(1, 5); i + rimy; i + rimy; i * ones(1, 5); gap];
      Z = [Z; zeros(2, 5); top * ones(2, 5); gap];
      C = [C; top * ones(4, 5); gap];
    endfor
    hs(j) = surface (X, Y, Z, C, "Parent", ax, "FaceColor", "flat",
                     "EdgeColor", [0.2 0.2 0.2]);
  endfor
  if (! held)
    hold (ax, "off");
  endif
  ## A fresh axes looks from above; turn it so that the heights show.
  if (isequal (get (ax, "View"), [0 90]))
    view (ax, 3);
  endif
  set (ax, "YDir", "reverse");
  if (nargout > 0)
    h = hs;
  endif
endfunction

%!test
%! hf = figure ("visible", "off");
%! unwind_protect
%!   h = bar3 ([1 2; 3 0]);
%!   assert (numel (h), 2);
%!   ## Column 1 holds the boxes of elements (1, 1) and (2, 1).
%!   x = get (h(1), "XData");
%!   y = get (h(1), "YData");
%!   z = get (h(1), "ZData");
%!   second = 6:9;              # the rows of the second box
%!   assert (mean (x(second, 1:4)(:)), 1, 1e-12);
%!   assert (mean (y(second, 1:4)(:)), 2, 1e-12);
%!   assert (max (z(second, :)(:)), 3);
%!   assert (min (z(second, :)(:)), 0);
%!   assert (max (get (h(2), "ZData")(:)), 2);
%!   assert (get (gca, "View"), [-37.5 30]);
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect
%!error bar3 ()
