## -*- texinfo -*-
## @deftypefn  {} {} bar3 (@var{z})
## @deftypefnx {} {} bar3 (@var{z}, @var{width})
## @deftypefnx {} {@var{h} =} bar3 (@dots{})
## Three-dimensional bar chart of the matrix @var{z}: one box per element,
## element (i, j) standing above column tick j and row tick i, as tall as the
## element and coloured by its height.  @var{width} is the width of a box in
## tick units (default 0.8).  Returns the handle of the one surface that
## holds every box.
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
  ## One surface for every box, so that the renderer orders all their faces
  ## by depth together.
  X = Y = Z = C = zeros (0, 5);
  for j = 1:nc
    for i = 1:nr
      top = z(i, j);
      X = [X; j * ones(1, 5); j + rimx; j + rimx; j * ones(1, 5); gap];
      Y = [Y; i * ones(1, 5); i + rimy; i + rimy; i * ones(1, 5); gap];
      Z = [Z; zeros(2, 5); top * ones(2, 5); gap];
      C = [C; top * ones(4, 5); gap];
    endfor
  endfor
  hs = surface (X, Y, Z, C, "Parent", ax, "FaceColor", "flat",
                "EdgeColor", [0.2 0.2 0.2]);
  ## A fresh axes looks from above; turn it so that the heights show.
  if (isequal (get (ax, "View"), [0 90]))
    view (ax, 3);
  endif
  if (nargout > 0)
    h = hs;
  endif
endfunction

%!test
%! hf = figure ("visible", "off");
%! unwind_protect
%!   h = bar3 ([1 2; 3 0]);
%!   x = get (h, "XData");
%!   y = get (h, "YData");
%!   z = get (h, "ZData");
%!   ## Five rows per box, column by column: (1,1), (2,1), (1,2), (2,2).
%!   assert (rows (z), 4 * 5);
%!   box = @(k) (k - 1) * 5 + (1:4);
%!   centre = @(v, k) mean (v(box (k), 1:4)(:));
%!   assert ([centre(x, 2), centre(y, 2)], [1 2], 1e-12);
%!   assert ([centre(x, 3), centre(y, 3)], [2 1], 1e-12);
%!   assert ([min(z(box (2), :)(:)), max(z(box (2), :)(:))], [0 3]);
%!   assert (max (z(box (3), :)(:)), 2);
%!   assert (max (z(box (4), :)(:)), 0);
%!   assert (get (gca, "View"), [-37.5 30]);
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect
%!error bar3 ()
