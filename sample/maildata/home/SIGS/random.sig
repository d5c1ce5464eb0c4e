Ann
